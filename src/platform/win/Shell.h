// The shell: icons in the notification area, and opening an address in the
// desktop's default browser.
#pragma once

#include "win/WinTypes.h"

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

// One icon in the notification area, named by its owner window and the
// owner's identifier for it.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
};
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;

// Adds, changes or removes an icon. The icon shows on the desktop's tray
// through whichever protocol its panel speaks (StatusNotifierItem over D-Bus,
// or XEmbed). Mouse events on it reach the owner as its callback message,
// the identifier in the first parameter and the mouse message in the second:
// a double click gives WM_LBUTTONDBLCLK (on a StatusNotifierItem panel,
// which knows no double click, its primary click stands for it), a
// right-button press WM_RBUTTONDOWN. When a tray host appears after the
// program added its icons (the panel restarted, or started after the
// program), every top-level window receives the registered message
// "TaskbarCreated" and adds its icons again. The protocol is chosen when the
// first icon is made: a program that started with no StatusNotifierItem host
// keeps to XEmbed, which most such panels also take.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

// Whether the desktop has a notification area now: an XEmbed tray manager on
// the screen or a StatusNotifierItem host on the session bus. When one
// appears, top-level windows receive "TaskbarCreated" as described above.
BOOL AfxTrayAvailable();

// Desktop notifications, through the notification service on the session bus
// (org.freedesktop.Notifications), with the program's name and the icon given
// (sent as image data, so it shows wherever the program runs from): what a
// desktop without a notification area offers instead. One notification per
// owner and identifier; showing it again replaces it. Its default action (a
// click on it, or the button labelled `action` that some services show)
// reaches the owner as its callback message, the identifier in the first
// parameter and WM_LBUTTONDBLCLK in the second, as a double click on the tray
// icon would. Without a service nothing is shown and no error is reported;
// the calls return at once.
void AfxShowNotification(HWND owner, UINT id, UINT callbackMessage, LPCWSTR title, LPCWSTR text,
                         LPCWSTR action, HICON icon);
void AfxCloseNotification(HWND owner, UINT id);

// Posts `message` to `hwnd` when the machine is back on the network after a
// pause, so the program need not wait for its next timer: after a resume from
// suspend (logind's PrepareForSleep ending) once the network is up, or when
// the network comes back after it was lost (NetworkManager's state). wParam
// says which, AFX_BACK_RESUMED or AFX_BACK_RECONNECTED. Without
// NetworkManager a resume counts after a few seconds; where neither service
// runs nothing is ever posted. Calling it again replaces the target.
#define AFX_BACK_RESUMED 1
#define AFX_BACK_RECONNECTED 2
void AfxNotifyWhenBackOnline(HWND hwnd, UINT message);

// Opens a document or address with the desktop's default application (an
// address in the default browser). Returns a value above 32 on success.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCmd);
