/*
 * Each edit call looks up the QLineEdit behind the window handle and does nothing, or returns 0,
 * when there is no handle or the widget is no line edit.
 */
#include "afx/Edit.h"

#include "afx/DialogWidgets.h"
#include "win/Native.h"

#include <QLineEdit>

#include <algorithm>

namespace {
QLineEdit* lineEdit(HWND hwnd) {
    return hwnd ? qobject_cast<QLineEdit*>(AfxWidgetFromHandle(hwnd)) : nullptr;
}
} // namespace

void CEdit::SetPasswordChar(WCHAR ch) {
    if (QLineEdit* edit = lineEdit(m_hWnd))
        AfxSetEditPasswordChar(edit, ch);
}

WCHAR CEdit::GetPasswordChar() const {
    QLineEdit* edit = lineEdit(m_hWnd);
    return edit ? AfxEditPasswordChar(edit) : 0;
}

void CEdit::SetSel(int start, int end, BOOL) {
    QLineEdit* edit = lineEdit(m_hWnd);
    if (edit == nullptr)
        return;
    int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
        return;
    }
    // With text "hello" (length 5), SetSel(2, -1) or SetSel(2, 9) selects from 2 with length 3;
    // the third argument is ignored.
    if (end < 0 || end > length)
        end = length;
    start = std::min(start, length);
    // A negative length selects backwards from start.
    edit->setSelection(start, end - start);
}

void CEdit::SetReadOnly(BOOL readOnly) {
    if (QLineEdit* edit = lineEdit(m_hWnd))
        edit->setReadOnly(readOnly != FALSE);
}

void CEdit::SetLimitText(UINT maxChars) {
    // 0 and any count above 0x7FFFFFFE become 0x7FFFFFFE, so the cast to int cannot overflow.
    if (QLineEdit* edit = lineEdit(m_hWnd))
        edit->setMaxLength(maxChars == 0 || maxChars > 0x7FFFFFFE ? 0x7FFFFFFE
                                                                  : static_cast<int>(maxChars));
}
