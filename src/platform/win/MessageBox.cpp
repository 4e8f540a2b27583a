#include "win/Native.h"
#include "win/OwnerFocus.h"
#include "win/TestSeams.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {
platform::test::MessageBoxHandler& handler() {
    static platform::test::MessageBoxHandler h;
    return h;
}
} // namespace

void platform::test::SetMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::u16string t = text ? text : u"", c = caption ? caption : u"";
    AfxJournal(u"msgbox", c, t);
    if (handler())
        return handler()(owner, t, c, type);
    // Without windows (no application, or one started without a display
    // for a command-line switch) the message goes to standard error.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", AfxToUtf8(c.c_str()).c_str(),
                     AfxToUtf8(t.c_str()).c_str());
        return IDOK;
    }
    // A box whose owner is hidden (or that has none) stands alone: it is
    // kept above every other window, this program's always-on-top frame or
    // a running copy's included, and activated, so that the answer it waits
    // for can be given.
    QWidget* ownerWidget = owner ? AfxWidgetFromHandle(owner)->window() : nullptr;
    if (ownerWidget != nullptr && !ownerWidget->isVisible())
        ownerWidget = nullptr;
    OwnerFocusDialog<QMessageBox> box(ownerWidget);
    box.setWindowTitle(QString::fromStdU16String(c));
    // The text may be the server's (a login failure): shown as it is, never
    // read as markup that could dress it up or carry links.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdU16String(t));
    switch (type & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    if ((type & 0x0F) == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setWindowModality(Qt::ApplicationModal);
    if (ownerWidget == nullptr) {
        // (Set last: the box sets its own flags as it is laid out.)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        QTimer::singleShot(0, &box, [&box] {
            box.raise();
            box.activateWindow();
        });
    }
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}
