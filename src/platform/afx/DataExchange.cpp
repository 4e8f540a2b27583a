/*
 * Moves values between a dialog's controls and its variables, in the direction that
 * m_bSaveAndValidate gives. Each DDX routine first asks CDataExchange for the control's handle,
 * which records it as the last control; a failed parse or range check then focuses that control,
 * and once anything fails every later exchange is skipped. Control<T> lends a temporary CButton,
 * CComboBox or CWnd to that handle for one call.
 */
#include "afx/DataExchange.h"

#include "afx/AfxRes.h"
#include "afx/Button.h"
#include "afx/ComboBox.h"
#include "afx/WinApp.h"
#include "afx/Wnd.h"
#include "win/Native.h"
#include "win/Windows.h"

#include <QLineEdit>

#include <climits>

namespace {

// The six characters that C's isspace accepts in the default locale.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// A message of the framework: the application's title as the caption.
void ShowPrompt(CDataExchange* pDX, const CString& text) {
    CString caption = AfxGetAppName();
    if (caption.IsEmpty())
        caption.LoadString(AFX_IDS_APP_TITLE);
    MessageBoxW(pDX->m_pDlgWnd ? pDX->m_pDlgWnd->m_hWnd : nullptr, text, caption,
                MB_OK | MB_ICONEXCLAMATION);
}

// A control object that works on the control for the length of one
// routine and leaves the window alone when it goes.
template <class T> class Control {
public:
    explicit Control(HWND hwnd) { m_control.m_hWnd = hwnd; }
    // Clearing the handle here means the member's own destructor, which runs after this body,
    // finds no window to act on.
    ~Control() { m_control.m_hWnd = nullptr; }
    T* operator->() { return &m_control; }

private:
    T m_control;
};

} // namespace

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
    // After a failed validation the remaining exchanges are skipped.
    if (m_bFailed)
        return nullptr;
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    // A control missing from the dialog fails the whole exchange, so the routines after it do
    // nothing.
    if (control == nullptr || control->m_hWnd == nullptr) {
        m_bFailed = TRUE;
        return nullptr;
    }
    m_hWndLastControl = control->m_hWnd;
    // Reset here so that Fail selects the text only of a control prepared as an edit.
    m_bEditLastControl = FALSE;
    return control->m_hWnd;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND hwnd = PrepareCtrl(nIDC);
    if (hwnd != nullptr)
        m_bEditLastControl = TRUE;
    return hwnd;
}

void CDataExchange::Fail() {
    m_bFailed = TRUE;
    if (m_hWndLastControl == nullptr)
        return;
    QWidget* widget = AfxWidgetFromHandle(m_hWndLastControl);
    widget->setFocus(Qt::OtherFocusReason);
    if (m_bEditLastControl)
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->selectAll();
}

BOOL AfxParseInteger(LPCWSTR text, int& value) {
    if (text == nullptr)
        return FALSE;
    const char16_t* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9')
        return FALSE;
    long long magnitude = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        magnitude = magnitude * 10 + (*p - u'0');
        // Capped at INT_MAX + 1 so the long long never overflows and -2147483648 still parses;
        // 2147483648 without a sign passes this check and is rejected below.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return FALSE;
    }
    while (isBlank(*p))
        ++p;
    // Anything after the digits but trailing blanks, such as in 12a, rejects the text and leaves
    // value unchanged.
    if (*p != 0)
        return FALSE;
    long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX || result < INT_MIN)
        return FALSE;
    value = static_cast<int>(result);
    return TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    HWND hwnd = pDX->PrepareEditCtrl(nIDC);
    if (hwnd == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        Control<CWnd>(hwnd)->GetWindowText(value);
    else
        Control<CWnd>(hwnd)->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    HWND hwnd = pDX->PrepareEditCtrl(nIDC);
    if (hwnd == nullptr)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString text;
        Control<CWnd>(hwnd)->GetWindowText(text);
        if (!AfxParseInteger(text, value)) {
            CString prompt;
            prompt.LoadString(AFX_IDP_PARSE_INT);
            ShowPrompt(pDX, prompt);
            pDX->Fail();
        }
    } else {
        CString text;
        text.Format(u"%d", value);
        Control<CWnd>(hwnd)->SetWindowText(text);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    HWND hwnd = pDX->PrepareCtrl(nIDC);
    if (hwnd == nullptr)
        return;
    // When showing, a value outside the three BST states is set as unchecked.
    if (pDX->m_bSaveAndValidate)
        value = Control<CButton>(hwnd)->GetCheck();
    else
        Control<CButton>(hwnd)->SetCheck(
            value >= BST_UNCHECKED && value <= BST_INDETERMINATE ? value : BST_UNCHECKED);
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    HWND hwnd = pDX->PrepareCtrl(nIDC);
    if (hwnd == nullptr)
        return;
    // When showing, -1 or any index out of range clears the selection.
    if (pDX->m_bSaveAndValidate)
        index = Control<CComboBox>(hwnd)->GetCurSel();
    else
        Control<CComboBox>(hwnd)->SetCurSel(index);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control) {
    // A control that is already attached is skipped, so running the exchange again does not
    // subclass its window twice.
    if (pDX->HasFailed() || control.m_hWnd != nullptr)
        return;
    if (HWND hwnd = pDX->PrepareCtrl(nIDC))
        control.SubclassWindow(hwnd);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    // Checks only when saving, and Fail focuses the last prepared control, so this call must
    // follow the DDX_Text that read value; both bounds are inclusive.
    if (pDX->HasFailed() || !pDX->m_bSaveAndValidate)
        return;
    if (value >= minVal && value <= maxVal)
        return;
    CString low, high, prompt;
    low.Format(u"%d", minVal);
    high.Format(u"%d", maxVal);
    AfxFormatString2(prompt, AFX_IDP_PARSE_INT_RANGE, low, high);
    ShowPrompt(pDX, prompt);
    pDX->Fail();
}
