// CButton: a push button or check box of a dialog.
#pragma once

#include "afx/Wnd.h"

// Check states
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002

class CButton : public CWnd {
public:
    // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; 0 for a push button.
    int GetCheck() const;
    void SetCheck(int check);
};
