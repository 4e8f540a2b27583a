// Drives the real widgets of a dialog from a test: finds controls by id,
// clicks, types and presses keys with real input events, and runs a modal
// dialog with the test's steps executed inside its modal loop.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace pinewick::test {

// The control of the dialog with the id (the "afx.ctrlid" property).
QWidget* Control(QWidget* dialog, int id);
template <class T> T* ControlAs(QWidget* dialog, int id) {
    return qobject_cast<T*>(Control(dialog, id));
}

// A left click in the middle of the widget (or at the given point).
void Click(QWidget* widget);
void ClickAt(QWidget* widget, QPoint pos);
void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types the text key by key into the widget.
void Type(QWidget* widget, const QString& text);
// Selects all text of an edit box and types the replacement.
void Retype(QWidget* widget, const QString& text);

struct ModalRun {
    long long result = -1;    // what DoModal returned
    bool shown = false;       // the dialog appeared on screen
    bool stepsRan = false;    // the steps ran inside the modal loop
    bool forcedClose = false; // the steps left the dialog open; the driver cancelled it
};

// Calls doModal; once its dialog is on screen, runs steps with it. When the
// steps leave the dialog open, the driver closes it with Escape so that no
// test can hang.
ModalRun RunModal(const std::function<long long()>& doModal,
                  const std::function<void(QDialog*)>& steps);

// Lets queued events (focus changes, repaints) happen.
void ProcessEvents();

// Gives the widget the keyboard focus, activating its window first (another
// program's window on the same display may have taken it); false when the
// focus did not arrive within a few seconds.
bool FocusOn(QWidget* widget);

// Message boxes shown while the recorder lives are answered with OK and kept.
struct MessageBoxCall {
    void* owner;
    std::u16string text;
    std::u16string caption;
    unsigned type;
};
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    const std::vector<MessageBoxCall>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    std::vector<MessageBoxCall> m_calls;
};

} // namespace pinewick::test
