// CEdit: a one-line edit box of a dialog.
#pragma once

#include "afx/Wnd.h"

class CEdit : public CWnd {
public:
    // 0 shows the text as typed; any other character masks every character
    // with it.
    void SetPasswordChar(WCHAR ch);
    WCHAR GetPasswordChar() const;
    // Selects the characters from start up to end; end -1 means to the end,
    // start -1 removes the selection.
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void SetReadOnly(BOOL readOnly = TRUE);
    void SetLimitText(UINT maxChars);
};
