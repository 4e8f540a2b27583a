/*
 * Gives menu handles over the static menu templates in the resource tables and shows them with Qt.
 * LoadMenuW finds a template by number and wraps it in an owned handle. GetSubMenu creates child
 * handles lazily and keeps them inside the parent, so they are freed with it. TrackPopupMenu turns
 * a handle's items into a QMenu through AfxAddMenuItems. It then either hands that menu to a
 * registered sink or runs it modally and reports the chosen identifier.
 */
#include "afx/Menu.h"

#include "afx/MenuBuilder.h"
#include "win/Icons.h"
#include "win/Native.h"
#include "win/TestSeams.h"
#include "win/TrayMenu.h"
#include "win/Windows.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <memory>
#include <vector>

// A handle points into a template's item array rather than holding its own items. popups has one
// slot per item, and a slot is filled on the first GetSubMenu for that position.
struct HMENU__ {
    const AFX_MENUITEM* items;
    int count;
    bool owned; // a loaded menu, not a pop-up of one
    std::vector<std::unique_ptr<HMENU__>> popups;
};

// Recurses into pop-up items, so nested submenus become nested QMenus, each parented to the widget
// above it and freed with it.
void AfxAddMenuItems(QWidget* menu, const AFX_MENUITEM* items, int count,
                     const std::function<void(UINT)>& command) {
    for (int i = 0; i < count; ++i) {
        const AFX_MENUITEM& item = items[i];
        if (item.flags & MF_SEPARATOR) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            menu->addAction(separator);
        } else if (item.flags & MF_POPUP) {
            auto* popup = new QMenu(AfxQString(item.text), menu);
            AfxAddMenuItems(popup, item.popup, item.popupCount, command);
            // Only the top-level call can receive a QMenuBar; nested calls always pass the QMenu
            // created just above, which is what the static_cast relies on.
            if (auto* bar = qobject_cast<QMenuBar*>(menu))
                bar->addMenu(popup);
            else
                static_cast<QMenu*>(menu)->addMenu(popup);
        } else {
            auto* action = new QAction(AfxQString(item.text), menu);
            UINT id = item.id;
            // The callback and identifier are captured by value because the action can be
            // triggered after this loop and its locals are gone.
            QObject::connect(action, &QAction::triggered, [command, id] { command(id); });
            menu->addAction(action);
        }
    }
}

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name) {
    // Only numeric resource identifiers are looked up; a name given as text returns null.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const AFX_MENUTEMPLATE* found = nullptr;
    // The module's own tables are searched first; AfxFindMenu is asked for the same number only
    // when they hold no match.
    if (const AFX_RESOURCE_MODULE* tables =
            AfxResourceTablesOf(module ? module : AfxGetResourceHandle()))
        for (int i = 0; i < tables->menuCount && found == nullptr; ++i)
            if (tables->menus[i].id == id)
                found = &tables->menus[i];
    if (found == nullptr)
        found = AfxFindMenu(id);
    if (found == nullptr)
        return nullptr;
    // owned is true only here, so DestroyMenu frees handles from LoadMenuW but refuses the ones
    // from GetSubMenu.
    return new HMENU__{found->items, found->itemCount, true, {}};
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (menu == nullptr || position < 0 || position >= menu->count ||
        !(menu->items[position].flags & MF_POPUP))
        return nullptr;
    // The slot vector is sized to the full item count at once so positions index it directly. For
    // 5 items where only item 2 is a pop-up, slots 0, 1, 3 and 4 stay empty.
    if (menu->popups.empty())
        menu->popups.resize(static_cast<size_t>(menu->count));
    auto& popup = menu->popups[static_cast<size_t>(position)];
    // Repeated calls for the same position return the same handle.
    if (!popup)
        popup.reset(
            new HMENU__{menu->items[position].popup, menu->items[position].popupCount, false, {}});
    return popup.get();
}

BOOL DestroyMenu(HMENU menu) {
    // A sub-menu handle returns FALSE and stays alive, because its parent's popups vector owns it.
    if (menu == nullptr || !menu->owned)
        return FALSE;
    delete menu;
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    // Without a Qt application there is nothing to show the menu with.
    if (menu == nullptr || QCoreApplication::instance() == nullptr)
        return FALSE;
    // With a sink registered, the menu is not shown here; it is handed over instead. A later
    // choice there always posts WM_COMMAND to the owner, whatever TPM_RETURNCMD or TPM_NONOTIFY
    // say, and this call reports FALSE.
    if (AfxMenuSink sink = AfxTrackedMenuSink()) {
        // Published by the tray: a choice made there later is a command.
        auto published = std::make_unique<QMenu>();
        AfxAddMenuItems(published.get(), menu->items, menu->count, [owner](UINT id) {
            PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        });
        sink(std::move(published));
        return FALSE;
    }
    QMenu popup;
    UINT chosen = 0;
    // The callback only records the identifier; acting on it waits until exec returns.
    AfxAddMenuItems(&popup, menu->items, menu->count, [&chosen](UINT id) { chosen = id; });
    // Where each item stands, for tests that click one.
    QObject::connect(&popup, &QMenu::aboutToShow, &popup, [&popup] {
        // This runs on a later event-loop turn, after aboutToShow has returned, so the geometry
        // read is that of the menu as placed on screen.
        QTimer::singleShot(0, &popup, [&popup] {
            QString texts, places;
            for (QAction* action : popup.actions()) {
                if (action->isSeparator())
                    continue;
                QRect r(popup.mapToGlobal(popup.actionGeometry(action).topLeft()),
                        popup.actionGeometry(action).size());
                // Both strings are joined with '|' in the same item order, for example texts
                // "Open|Exit" and places "10,20,80,22|10,42,80,22". Separators are left out of
                // both.
                texts += (texts.isEmpty() ? "" : "|") + action->text();
                places += QStringLiteral("%1%2,%3,%4,%5")
                              .arg(places.isEmpty() ? "" : "|")
                              .arg(r.x())
                              .arg(r.y())
                              .arg(r.width())
                              .arg(r.height());
            }
            AfxJournal(u"menu", texts.toStdU16String(), places.toStdU16String());
        });
    });
    popup.exec(QPoint(x, y));
    // Identifier 0 counts as no choice, so an item whose id is 0 behaves like closing the menu.
    if (chosen == 0)
        return FALSE;
    // With TPM_RETURNCMD the identifier is the return value and nothing is posted. Otherwise it is
    // posted unless TPM_NONOTIFY is set.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (!(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}
