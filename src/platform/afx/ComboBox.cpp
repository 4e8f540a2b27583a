/*
 * CComboBox works on the QComboBox found from its handle, each method returning CB_ERR or doing
 * nothing when the handle names none. Every insertion goes through insertItem, so a list the
 * program has not chosen in stays without a selection, and the indexes returned are the Qt list's
 * own.
 */
#include "afx/ComboBox.h"

#include "afx/DialogWidgets.h"
#include "win/Native.h"
#include "win/Resources.h"

#include <QComboBox>

namespace {
QComboBox* comboBox(HWND hwnd) {
    return hwnd ? qobject_cast<QComboBox*>(AfxWidgetFromHandle(hwnd)) : nullptr;
}

// The list picks its first item by itself when it gets one; a list of the
// program has no selection until it chooses one.
void insertItem(QComboBox* combo, int index, const QString& text) {
    bool noSelection = combo->currentIndex() < 0;
    combo->insertItem(index, text);
    if (noSelection)
        combo->setCurrentIndex(-1);
}
} // namespace

int CComboBox::AddString(LPCWSTR text) {
    QComboBox* combo = comboBox(m_hWnd);
    if (combo == nullptr)
        return CB_ERR;
    QString item = AfxQString(text);
    int index = combo->count();
    if (AfxControlStyle(combo) & CBS_SORT) {
        // Sorted like the list does it: by the user's locale, ignoring case.
        index = 0;
        // The new item goes after every item that compares less or equal, so equal texts keep the
        // order they were added in: with apple and Cherry, banana lands at 1, and a second apple
        // also lands at 1.
        while (index < combo->count() &&
               QString::localeAwareCompare(combo->itemText(index).toCaseFolded(),
                                           item.toCaseFolded()) <= 0)
            ++index;
    }
    insertItem(combo, index, item);
    return index;
}

int CComboBox::InsertString(int index, LPCWSTR text) {
    QComboBox* combo = comboBox(m_hWnd);
    // An index equal to the count appends; anything past it fails.
    if (combo == nullptr || index > combo->count())
        return CB_ERR;
    if (index < 0)
        index = combo->count();
    insertItem(combo, index, AfxQString(text));
    return index;
}

int CComboBox::DeleteString(UINT index) {
    QComboBox* combo = comboBox(m_hWnd);
    // The count is cast so it compares with the unsigned index; the return is the number of items
    // left.
    if (combo == nullptr || index >= static_cast<UINT>(combo->count()))
        return CB_ERR;
    combo->removeItem(static_cast<int>(index));
    return combo->count();
}

void CComboBox::ResetContent() {
    if (QComboBox* combo = comboBox(m_hWnd)) {
        combo->clear();
    }
}

int CComboBox::GetCount() const {
    QComboBox* combo = comboBox(m_hWnd);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const {
    QComboBox* combo = comboBox(m_hWnd);
    return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
    QComboBox* combo = comboBox(m_hWnd);
    if (combo == nullptr)
        return CB_ERR;
    bool valid = index >= 0 && index < combo->count();
    combo->setCurrentIndex(valid ? index : -1);
    return valid ? index : CB_ERR;
}

int CComboBox::GetLBText(int index, CString& text) const {
    QComboBox* combo = comboBox(m_hWnd);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        text.Empty();
        return CB_ERR;
    }
    // Returns the text's length as CString counts it, which GetLBTextLen passes on as its own
    // result.
    text = CString(AfxU16(combo->itemText(index)));
    return text.GetLength();
}

int CComboBox::GetLBTextLen(int index) const {
    CString text;
    return GetLBText(index, text);
}

int CComboBox::FindStringExact(int startAfter, LPCWSTR text) const {
    QComboBox* combo = comboBox(m_hWnd);
    if (combo == nullptr)
        return CB_ERR;
    QString wanted = AfxQString(text);
    int count = combo->count();
    // The search starts just after startAfter and wraps round: with 4 items and startAfter 2 it
    // tries 3, 0, 1, 2; -1 or an index out of range starts at 0. An empty list returns CB_ERR
    // without searching.
    int start = startAfter < 0 || startAfter >= count ? 0 : startAfter + 1;
    for (int n = 0; n < count; ++n) {
        int i = (start + n) % count;
        if (combo->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return CB_ERR;
}
