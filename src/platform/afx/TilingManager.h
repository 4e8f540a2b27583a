// Internal to the platform layer: window placement on tiling window managers
// that speak the i3 IPC protocol (i3, sway). They float a fixed-size window
// but ignore its own move requests, and know where their bars are, which
// neither X11 nor Wayland tells the window.
#pragma once

#include <QRect>

#include <optional>

class QWidget;

// The usable part of the focused workspace (the screen without the window
// manager's bars), where there is such a window manager.
std::optional<QRect> AfxTilingWorkArea();

// Asks the window manager, where there is one with an IPC socket, to float
// the top-level window with its whole rectangle, decorations included, at
// outer's top-left, kept inside the workspace's usable area. Asked again a
// few times while the window manager has not taken the window on yet. Does
// nothing (and returns false) without such a window manager.
bool AfxPlaceOnTilingManager(QWidget* window, const QRect& outer);
