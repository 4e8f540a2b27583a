// CComboBox: a drop-down list of a dialog.
#pragma once

#include "afx/Wnd.h"

#define CB_ERR (-1)

class CComboBox : public CWnd {
public:
    // Adds at the end, or in sorted place when the box has the sort style;
    // returns the item's index.
    int AddString(LPCWSTR text);
    // Inserts at index (-1: at the end) whatever the sort style; returns the
    // item's index, CB_ERR when index is beyond the end.
    int InsertString(int index, LPCWSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    // The selected index, or CB_ERR when nothing is selected.
    int GetCurSel() const;
    // -1 or an index out of range clears the selection (and returns CB_ERR).
    // Choosing from the program sends no CBN_SELCHANGE.
    int SetCurSel(int index);
    // The item's text; CB_ERR for an index out of range.
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    int FindStringExact(int startAfter, LPCWSTR text) const;
};
