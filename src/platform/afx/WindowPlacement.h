// Internal to the platform layer: where top-level windows stand. The program
// places a window's whole rectangle, frame included, as on its home system;
// window managers add their frames when they map a window, some tell their
// size only later and some never, and tiling ones place floating windows
// themselves. The place asked for is kept and given again as they do.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// Puts the window's whole rectangle, frame included, where the program wants
// it, with the frame the window manager gives it now, kept on the screen.
void AfxPlaceWindow(QWidget* w, QRect outer);
// Moves the window's top-left corner there, keeping the size asked for.
void AfxMoveWindow(QWidget* w, QPoint topLeft);
// The window manager may have framed the window anew: the place is given
// again with the frame it has now.
void AfxRefitToFrame(QWidget* w);
// The window was shown: its frame is checked as the window manager settles it.
void AfxWindowShown(QWidget* w);
// Centres the window over its owner, or on its screen's work area where the
// owner is hidden, minimised or missing.
void AfxCenterWindow(QWidget* w, QWidget* owner);
