/*
 * CButton reads and sets the check state of the Qt button behind its handle; a handle that names
 * no checkable button reads as unchecked and ignores a new state. Only a QCheckBox gets the third,
 * indeterminate state.
 */
#include "afx/Button.h"

#include "win/Native.h"

#include <QAbstractButton>
#include <QCheckBox>

int CButton::GetCheck() const {
    auto* button = m_hWnd ? qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(m_hWnd)) : nullptr;
    if (button == nullptr || !button->isCheckable())
        return BST_UNCHECKED;
    // A check box reports all three of its states; any other checkable button reports only checked
    // or unchecked.
    if (auto* box = qobject_cast<QCheckBox*>(button))
        switch (box->checkState()) {
        case Qt::Checked:
            return BST_CHECKED;
        case Qt::PartiallyChecked:
            return BST_INDETERMINATE;
        default:
            return BST_UNCHECKED;
        }
    return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// Setting the state is no click: no BN_CLICKED goes to the dialog.
void CButton::SetCheck(int check) {
    auto* button = m_hWnd ? qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(m_hWnd)) : nullptr;
    if (button == nullptr || !button->isCheckable())
        return;
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        // Tristate is switched on for an indeterminate value but never off here, so a box keeps it
        // once it has it.
        box->setTristate(check == BST_INDETERMINATE || box->isTristate());
        box->setCheckState(check == BST_CHECKED         ? Qt::Checked
                           : check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
        return;
    }
    button->setChecked(check == BST_CHECKED);
}
