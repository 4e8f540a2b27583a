// Internal to the platform layer: the menu a tray icon publishes.
//
// A StatusNotifierItem host shows the menu an item publishes (a
// com.canonical.dbusmenu object) and places it at the icon itself; most never
// ask the item to pop a menu up. The program only pops its menu up when the
// icon is right-clicked. So the tray asks the owner for that menu once, as a
// right click would, while a sink is set: TrackPopupMenu then hands the menu
// it built to the sink instead of showing it, and the tray publishes it.
#pragma once

#include <QMenu>

#include <functional>
#include <memory>

using AfxMenuSink = std::function<void(std::unique_ptr<QMenu>)>;

// The sink in force; empty when menus are shown as usual.
AfxMenuSink& AfxTrackedMenuSink();
