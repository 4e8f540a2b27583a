// The About box: the program's icon, name, version and motto.
#pragma once

#include "afx/Afx.h"
#include "res/resource.h"

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX };

    CAboutDlg();
};
