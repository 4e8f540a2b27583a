// Dialog data exchange and validation: moving values between a dialog's
// members and its controls (DDX_...) and checking them (DDV_...).
//
// A failed check shows the framework's message, puts the focus back on the
// control and marks the exchange failed instead of throwing; every exchange
// routine after a failure does nothing, so the members that follow keep
// their values, and UpdateData returns FALSE.
#pragma once

#include "afx/String.h"
#include "win/WinTypes.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls to members; FALSE: members to controls
    CWnd* m_pDlgWnd;

    // The control with the id, remembered as the one a following check is
    // about. Marks the exchange failed and returns null when there is none.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Marks the exchange failed and puts the focus back on the last control
    // prepared (with all its text selected when it is an edit box).
    void Fail();
    BOOL HasFailed() const { return m_bFailed; }

    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;

private:
    BOOL m_bFailed = FALSE;
};

// The framework's reading of an integer typed into a box: blanks around it,
// an optional sign and decimal digits, nothing else, within 32 bits.
BOOL AfxParseInteger(LPCWSTR text, int& value);

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// Binds the control object to the dialog's control (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
