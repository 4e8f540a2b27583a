// Menus from the resource tables, and pop-up menus at a point of the screen.
#pragma once

#include "win/WinTypes.h"

#define TPM_LEFTALIGN 0x0000
#define TPM_LEFTBUTTON 0x0000
#define TPM_RIGHTBUTTON 0x0002
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100

// The menu with the given number from the module's tables (the current
// resource module when module is null); null when there is none.
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);
// The pop-up at a position of a menu; it belongs to the menu.
HMENU GetSubMenu(HMENU menu, int position);
// Shows the menu at a screen point and waits until it closes. The chosen
// command is posted to the owner as WM_COMMAND, or returned with
// TPM_RETURNCMD; nothing chosen returns 0.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect);
BOOL DestroyMenu(HMENU menu);
