// CStatic: a label or icon of a dialog.
#pragma once

#include "afx/Wnd.h"

class CStatic : public CWnd {
public:
    // Shows the icon instead of text; returns the icon shown before.
    HICON SetIcon(HICON icon);
    HICON GetIcon() const;
};
