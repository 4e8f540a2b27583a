/*
 * Drives Qt widgets with synthetic mouse and key events sent straight to them through
 * QApplication::sendEvent, then pumps the event loop a few times so that focus changes and
 * repaints happen before the helper returns. RunModal installs an application-wide event filter
 * that catches the first dialog shown, and queues a polling timer before it calls doModal, so the
 * test's steps run inside the dialog's own modal loop. MessageBoxRecorder replaces the message box
 * handler while it lives, and FocusOn retries activation until the focus arrives.
 */
#include "support/DialogDriver.h"

#include "win/TestSeams.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

namespace pinewick::test {

QWidget* Control(QWidget* dialog, int id) {
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        // Controls carry their id in the "afx.ctrlid" property; findChildren searches all
        // descendants, and the first match is returned.
        QVariant v = child->property("afx.ctrlid");
        if (v.isValid() && v.toInt() == id)
            return child;
    }
    return nullptr;
}

void ClickAt(QWidget* widget, QPoint pos) {
    QPointF local(pos), global(widget->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    ProcessEvents();
}

void Click(QWidget* widget) { ClickAt(widget, QPoint(widget->width() / 2, widget->height() / 2)); }

void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
    QString text;
    // Return and Escape get the text a real keyboard sends, so widgets that read the event's text
    // act on them; other keys send no text.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        text = QStringLiteral("\r");
    else if (key == Qt::Key_Escape)
        text = QString(QChar(0x1b));
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
    ProcessEvents();
}

void Type(QWidget* widget, const QString& text) {
    for (QChar c : text) {
        // The key code is 0 and only the text is set, so only widgets that insert event text
        // react; editing keys must go through PressKey.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
    ProcessEvents();
}

void Retype(QWidget* widget, const QString& text) {
    // Only a line edit gets its text selected; for other widgets Delete removes just what is at
    // the cursor.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->selectAll();
    PressKey(widget, Qt::Key_Delete);
    Type(widget, text);
}

void ProcessEvents() {
    // Several passes let events posted while earlier ones are handled be handled as well.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

namespace {

// Notices the first dialog that appears while a modal run is on.
class ShowWatcher : public QObject {
public:
    QDialog* dialog = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the first window-level dialog shown is kept; returning false still delivers every
        // event to its target.
        if (event->type() == QEvent::Show && dialog == nullptr)
            if (auto* d = qobject_cast<QDialog*>(watched); d && d->isWindow())
                dialog = d;
        return false;
    }
};

} // namespace

ModalRun RunModal(const std::function<long long()>& doModal,
                  const std::function<void(QDialog*)>& steps) {
    ModalRun run;
    ShowWatcher watcher;
    qApp->installEventFilter(&watcher);
    QObject context;
    std::function<void()> poll;
    poll = [&] {
        if (watcher.dialog == nullptr || !watcher.dialog->isVisible()) {
            // The timer is parented to context, so a pending poll is dropped when RunModal
            // returns.
            QTimer::singleShot(10, &context, poll);
            return;
        }
        run.shown = true;
        QDialog* dialog = watcher.dialog;
        ProcessEvents();
        steps(dialog);
        run.stepsRan = true;
        if (dialog->isVisible()) {
            run.forcedClose = true;
            // Escape rejects the dialog, which ends its modal loop so that doModal returns.
            PressKey(dialog, Qt::Key_Escape);
        }
    };
    // A zero-delay timer fires only once an event loop runs, here the dialog's modal loop inside
    // doModal.
    QTimer::singleShot(0, &context, poll);
    run.result = doModal();
    // The filter is removed before the watcher on the stack is destroyed.
    qApp->removeEventFilter(&watcher);
    return run;
}

MessageBoxRecorder::MessageBoxRecorder() {
    platform::test::SetMessageBoxHandler(
        [this](HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
            m_calls.push_back(MessageBoxCall{owner, text, caption, type});
            // No box is shown; each one is answered with IDOK at once.
            return IDOK;
        });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::test::SetMessageBoxHandler(nullptr); }

bool FocusOn(QWidget* widget) {
    // 60 tries with 50 ms pauses give roughly three seconds, plus the time spent processing
    // events.
    for (int i = 0; i < 60; ++i) {
        widget->window()->activateWindow();
        widget->setFocus();
        ProcessEvents();
        if (widget->hasFocus())
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace pinewick::test
