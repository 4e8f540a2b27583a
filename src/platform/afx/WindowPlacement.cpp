#include "afx/WindowPlacement.h"

#include "afx/TilingManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace {
const char* const kOuterRectProperty = "afx.outerRect"; // the whole window's place, frame included
const char* const kFrameUsedProperty = "afx.frameUsed"; // the frame reckoned with for it

// A fixed-size window (min = max, which tiling window managers leave
// floating at its size) stays fixed when the program resizes it.
void ResizeWindow(QWidget* w, QSize size) {
    if (w->minimumSize() == w->maximumSize())
        w->setFixedSize(size);
    else
        w->resize(size);
}

// Where the X server has the window's top-left corner now: Qt learns of a
// move only from events that a window manager which reparents the window
// without moving it need not send.
std::optional<QPoint> ActualTopLeft(QWidget* w) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || w->windowHandle() == nullptr)
        return std::nullopt;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(w->winId()), root, 0, 0),
        nullptr);
    if (reply == nullptr)
        return std::nullopt;
    QPoint at(reply->dst_x, reply->dst_y);
    free(reply);
    return at;
}

// What the window manager's frame adds to a window's size.
QSize FrameOf(QWidget* w) { return w->frameGeometry().size() - w->geometry().size(); }

// The whole window inside the usable area: a tiling window manager's
// workspace without its bars, or the screen's work area (the whole screen
// where the window manager tells none), so a frame the program did not
// reckon with cannot push the window's edge off the screen.
QRect KeptOnScreen(QWidget* w, QRect outer) {
    std::optional<QRect> area = AfxTilingWorkArea();
    if (!area) {
        QScreen* screen = QGuiApplication::screenAt(outer.center());
        if (screen == nullptr)
            screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return outer;
        area = screen->availableGeometry();
    }
    outer.moveLeft(
        std::max(area->left(), std::min(outer.left(), area->right() + 1 - outer.width())));
    outer.moveTop(
        std::max(area->top(), std::min(outer.top(), area->bottom() + 1 - outer.height())));
    return outer;
}

// Some window managers frame a window without saying so (weston's X
// server): they put the frame where the program asked and the window inside
// it, off by the frame's left border and title bar, so the frame's bottom
// can leave the screen. Such a window is moved back inside the usable area
// at its size, its frame reckoned from that offset (a bottom border as wide
// as the side ones).
void FitUntoldFrame(QWidget* w) {
    if (!w->isWindow() || !w->isVisible() || !w->property(kOuterRectProperty).isValid() ||
        FrameOf(w) != QSize(0, 0) || QGuiApplication::platformName() != QLatin1String("xcb") ||
        qEnvironmentVariableIsSet("SWAYSOCK") || qEnvironmentVariableIsSet("I3SOCK"))
        return;
    std::optional<QPoint> at = ActualTopLeft(w);
    if (!at)
        return;
    QPoint offset = *at - w->property(kOuterRectProperty).toRect().topLeft();
    // Anything else is the window manager's own placement, not a frame.
    if (offset.x() < 0 || offset.x() > 16 || offset.y() <= 0 || offset.y() > 64)
        return;
    QRect framed(*at - offset, w->size() + QSize(2 * offset.x(), offset.y() + offset.x()));
    QRect kept = KeptOnScreen(w, framed);
    if (kept == framed)
        return;
    // Such a window manager places a window only as it maps it: the window
    // is mapped again at the new place, below Qt, which sees no hide.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(w->winId());
    const int32_t place[] = {kept.x(), kept.y()};
    xcb_unmap_window(connection, id);
    xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_map_window(connection, id);
    xcb_flush(connection);
}

} // namespace

// Puts a top-level window's whole rectangle, frame included, where the
// program wants it, with the frame the window manager gives it now. Before
// the window is framed (or where the window manager frames it later) the
// frame is not known yet: the rectangle is kept and given again once it is.
void AfxPlaceWindow(QWidget* w, QRect outer) {
    QSize frame = FrameOf(w);
    // A dialog reckons with the frame it carries instead: window managers
    // frame windows differently (or not at all, or only once the window is
    // shown), and the dialog's client area, the part the program lays out,
    // must come out the same everywhere.
    QVariant dialogFrame = w->property("afx.dialogFrame");
    if (dialogFrame.isValid()) {
        frame = dialogFrame.toSize();
        w->setProperty(kOuterRectProperty, QVariant());
    } else {
        outer = KeptOnScreen(w, outer);
        w->setProperty(kOuterRectProperty, outer);
        w->setProperty(kFrameUsedProperty, frame);
    }
    // A window's position is its frame's.
    w->move(outer.topLeft());
    ResizeWindow(w, (outer.size() - frame).expandedTo(QSize(0, 0)));
    // Tiling window managers place floating windows themselves.
    if (!dialogFrame.isValid() && w->isVisible())
        AfxPlaceOnTilingManager(w, outer);
}

// The window manager has framed the window (or changed its frame) since
// the program placed it: the place was meant for the whole window, frame
// included, so it is given again with this frame.
void AfxRefitToFrame(QWidget* w) {
    if (w->isWindow() && w->isVisible() && w->property(kOuterRectProperty).isValid() &&
        FrameOf(w) != w->property(kFrameUsedProperty).toSize())
        QTimer::singleShot(0, w, [w] {
            if (w->property(kOuterRectProperty).isValid())
                AfxPlaceWindow(w, w->property(kOuterRectProperty).toRect());
        });
}

void AfxMoveWindow(QWidget* w, QPoint topLeft) {
    w->move(topLeft);
    QVariant outer = w->property(kOuterRectProperty);
    if (outer.isValid())
        w->setProperty(kOuterRectProperty, QRect(topLeft, outer.toRect().size()));
}

void AfxWindowShown(QWidget* w) {
    if (!w->isWindow() || !w->property(kOuterRectProperty).isValid())
        return;
    for (int ms : {100, 400, 1200})
        QTimer::singleShot(ms, w, [w] {
            AfxRefitToFrame(w);
            FitUntoldFrame(w);
        });
    AfxPlaceOnTilingManager(w, w->property(kOuterRectProperty).toRect());
}

void AfxCenterWindow(QWidget* w, QWidget* owner) {
    QRect area;
    if (owner != nullptr && owner->isVisible() && !(owner->windowState() & Qt::WindowMinimized)) {
        area = owner->isWindow() ? owner->frameGeometry()
                                 : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    } else {
        QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    QRect frame = w->frameGeometry();
    int x = area.left() + (area.width() - frame.width()) / 2;
    int y = area.top() + (area.height() - frame.height()) / 2;
    if (w->isWindow())
        w->move(x, y);
    else
        w->move(w->parentWidget()->mapFromGlobal(QPoint(x, y)));
}
