// The main frame: the small window that holds the portal view.
#pragma once

#include "afx/Afx.h"

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

protected:
    DECLARE_MESSAGE_MAP()
};
