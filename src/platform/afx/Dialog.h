// CDialog: a dialog built from a dialog template of the resource module,
// with controls placed in dialog units, run modally (DoModal) or modeless
// (Create).
//
// Every control notification reaches the dialog's message map as WM_COMMAND
// with the control's id and notification code: BN_CLICKED, CBN_SELCHANGE,
// CBN_KILLFOCUS, EN_CHANGE, EN_SETFOCUS, EN_KILLFOCUS. Button IDOK (and the
// Enter key on the default button) goes to OnOK; IDCANCEL, Escape and
// closing the window go to OnCancel.
#pragma once

#include "afx/DataExchange.h"
#include "afx/Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, sends WM_INITDIALOG and runs the modal loop unless
    // OnInitDialog already ended the dialog. Returns the EndDialog result
    // (IDOK, IDCANCEL), or -1 when the template or the window is missing.
    virtual INT_PTR DoModal();
    // Builds the dialog modeless and shows it (when its template is visible).
    BOOL Create(UINT nIDTemplate, CWnd* parent = nullptr);
    // Ends the modal loop with the result; a dialog ended inside
    // OnInitDialog is never shown. A modeless dialog is hidden.
    void EndDialog(int result);

    // Members to controls (FALSE) or controls to members with validation
    // (TRUE); FALSE when a check failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual BOOL OnInitDialog();

    // Dialog units to pixels with this dialog's font.
    void MapDialogRect(LPRECT rect) const;

    UINT m_nIDHelp; // the template's number
    CWnd* m_pParentWnd;

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateDialogWindow();

    int m_nModalResult = -1;
    bool m_bEnded = false;
    bool m_bModal = false;
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
};
