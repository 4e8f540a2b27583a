// A dialog that holds the keyboard focus hands it to its owner before it
// goes away, as closing a dialog activates its owner first on the
// program's home system.
#pragma once

class QWidget;

// Moves the focus from `dialog`, about to be hidden, to the window that owns
// it, where that is shown. Left to the window manager, the focus moves only
// once the dialog is gone; GNOME Shell then refuses a move stamped earlier
// than its last focus change, and ends the whole desktop when it can move
// the focus nowhere. Does nothing where the dialog is not focused, has no
// shown owner, or the windows are not X11 ones.
void AfxGiveFocusToOwner(QWidget* dialog);

// A dialog class (QDialog, QMessageBox) whose windows, however they close,
// hand the focus to their owner first.
template <class Dialog> class OwnerFocusDialog : public Dialog {
public:
    using Dialog::Dialog;

    void setVisible(bool visible) override {
        if (!visible)
            AfxGiveFocusToOwner(this);
        Dialog::setVisible(visible);
    }
};
