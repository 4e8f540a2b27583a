// Internal to the platform layer: Qt menus built from menu templates.
#pragma once

#include "win/Resources.h"

#include <QWidget>

#include <functional>

// Adds the items to a QMenu or QMenuBar; choosing one calls command with its
// identifier.
void AfxAddMenuItems(QWidget* menu, const AFX_MENUITEM* items, int count,
                     const std::function<void(UINT)>& command);
