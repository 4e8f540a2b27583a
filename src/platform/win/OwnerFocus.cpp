#include "win/OwnerFocus.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

void AfxGiveFocusToOwner(QWidget* dialog) {
    QWindow* window = dialog->windowHandle();
    if (window == nullptr || !window->isVisible() || QGuiApplication::focusWindow() != window)
        return;
    QWindow* owner =
        dialog->parentWidget() ? dialog->parentWidget()->window()->windowHandle() : nullptr;
    if (owner == nullptr || !owner->isVisible() || (owner->windowStates() & Qt::WindowMinimized))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return;
    // The window manager sees the focus arrive at the owner before the
    // dialog's unmapping, in the order the server sends the events. An
    // error, should the owner have been unmapped meanwhile, is taken here
    // rather than reported.
    std::free(xcb_request_check(
        connection,
        xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT,
                                    static_cast<xcb_window_t>(owner->winId()), XCB_CURRENT_TIME)));
}
