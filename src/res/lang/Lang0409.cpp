// English: 0x0409.so, also opened as 0x0809.so, 0x0c09.so, 0x1009.so,
// 0x1409.so and 0x1809.so (the other English locales). English text runs
// longer than Chinese: the dialogs are wider than the built-in ones, with the
// same rows at the same heights (the login dialog folds at half its height).
#include "res/lang/LanguageModule.h"

namespace {

using namespace pinewick::lang;

// clang-format off

const AFX_STRING_ENTRY kStrings[] = {
    {IDR_MAINFRAME, u"Tallowbird\n\nTallow\n\n\nTallowbird.Document\nTallow Document"},
    {IDS_MAIN_TITLE, u"Pinewick Collaboration"},
    {IDS_ALREADY_RUNNING, u"Pinewick is already running.\r\nOnly one copy can run at a time."},
    {IDS_RUN_FAILED, u"Start Failed"},
    {IDS_LOGGED_IN, u"Logged in"},
    {IDS_INI_FAILED, u"The settings file is missing and cannot be created!"},
    {IDS_LOGIN_FAILED, u"Login Failed"},
    {IDS_LOGIN_NO_TOKEN, u"The server returned an error. Login failed."},
    {IDS_LOGIN_RETRIES, u"All 3 attempts have been used.\r\nLogin failed!"},
    {IDS_SERVER_STATUS, u"Cannot reach the OA server; it may not be installed on the server.\r\nError code: %1"},
    {IDS_SERVER_CONNECT,
     u"Cannot connect to the server.\r\n1. Check the server settings under Advanced settings in the login window.\r\n"
     u"2. Make sure the OA server is running.\r\n3. Check whether %1 opens the OA site;\r\n"
     u"     if not, the server settings are wrong or the server is not running.\r\n"
     u"4. The OA login page explains the client settings; follow it."},
    {IDS_CHECK_CONNECT, u"Server connection error"},
    {IDS_OFFLINE, u"The server may have restarted, or the network is down"},
    {IDS_TOKEN_ERROR, u"The TOKEN parameter sent has the wrong format"},
    {IDS_REG_OPEN_FAILED, u"Cannot open the autostart settings."},
    {IDS_REG_WRITE_FAILED, u"Cannot write the autostart entry."},
    {IDS_REG_DELETE_FAILED, u"Cannot delete: another tool may have removed the autostart entry already!"},
    {IDS_EMPTY_FIELDS, u"Enter a user name and a server."},
    {IDS_AUTH_SYSTEM, u"System password"},
    {IDS_AUTH_DYNAMIC, u"One-time password"},
    {IDS_NEW_MESSAGES, u"New messages: %1"},
    {IDS_SHOW_WINDOW, u"Show Window"},
    {AFX_IDS_APP_TITLE, u"Pinewick"},
    {AFX_IDP_PARSE_INT, u"Please enter an integer."},
    {AFX_IDP_PARSE_INT_RANGE, u"Please enter an integer between %1 and %2."},
};

// Each entry gives a control class, its text, its id, a rectangle as x, y, width and height, and a
// style. "#128" names resource 128, IDR_MAINFRAME, for the kIcon static. The OK button at x 193
// with width 50 ends at 243, inside the 250-wide box.
const AFX_DLGITEM kAboutItems[] = {
    {AFX_CTL_STATIC, u"#128", IDC_STATIC, 11, 17, 20, 20, kIcon},
    {AFX_CTL_STATIC, u"Pinewick Collaboration, version 1.9", IDC_STATIC, 40, 10, 150, 8, kLabel},
    {AFX_CTL_STATIC, u"OA reminders on your desktop: never miss a message.", IDC_STATIC, 40, 28, 195, 8, kLabel},
    {AFX_CTL_BUTTON, u"OK", IDOK, 193, 7, 50, 14, kDefButton | WS_GROUP},
};

// Labels in a column of 50, the fields beside them, the buttons on the right.
const AFX_DLGITEM kConnectItems[] = {
    {AFX_CTL_STATIC, u"Log in with", IDC_STATIC, 10, 11, 50, 12, kLabel},
    {AFX_CTL_COMBOBOX, u"", IDC_AUTH_MODE, 62, 9, 100, 44, kList},
    {AFX_CTL_STATIC, u"User name", IDC_USERNAME_LABEL, 10, 30, 50, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_USERNAME, 62, 28, 100, 14, kEdit},
    {AFX_CTL_STATIC, u"Password", IDC_PASSWORD_LABEL, 10, 50, 50, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PASSWORD, 62, 47, 100, 14, kEdit | ES_PASSWORD},
    {AFX_CTL_BUTTON, u"Log In", IDOK, 170, 28, 44, 14, kDefButton},
    {AFX_CTL_BUTTON, u"Cancel", IDCANCEL, 170, 48, 44, 14, kButton},
    {AFX_CTL_BUTTON, u"Remember password", IDC_KEEP_PASSWORD, 62, 65, 80, 10, kCheck},
    {AFX_CTL_BUTTON, u"Log in automatically", IDC_AUTO_LOGIN, 144, 65, 88, 10, kCheck},
    {AFX_CTL_BUTTON, u"Advanced settings", IDC_ADVANCED, 10, 76, 80, 11, kCheck},
    {AFX_CTL_STATIC, u"Server", IDC_SERVER_LABEL, 10, 98, 50, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_SERVER, 62, 96, 100, 15, kEdit},
    {AFX_CTL_STATIC, u"Port", IDC_PORT_LABEL, 10, 118, 50, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PORT, 62, 116, 100, 15, kEdit},
    {AFX_CTL_STATIC, u"Path", IDC_CONTEXT_LABEL, 10, 138, 50, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_CONTEXT, 62, 136, 100, 15, kEdit},
    {AFX_CTL_STATIC, u"For help, see \"Client requirements\" on the OA login page.", IDC_STATIC, 170, 98, 64, 52, kLabel},
};

// The rows stand about 15 units apart from y 11 to 84, with OK and Cancel at y 104. The interval
// edit is 14 wide and takes digits only (ES_NUMBER). The settings dialog's validation enforces the
// 1 to 10 range named in the next label. Cancel at x 225 with width 44 ends at 269 of the 276-wide
// dialog.
const AFX_DLGITEM kConfigItems[] = {
    {AFX_CTL_BUTTON, u"Start with the desktop (for you; as root, for every user)", IDC_AUTOSTART, 14, 11, 250, 11, kCheck},
    {AFX_CTL_BUTTON, u"Quit when the window is closed (otherwise hide in the taskbar)", IDC_QUIT_ON_CLOSE, 14, 26, 250, 10, kCheck},
    {AFX_CTL_STATIC, u"Check every", IDC_STATIC, 26, 41, 48, 11, kLabel},
    {AFX_CTL_EDIT, u"", IDC_INTERVAL, 76, 39, 14, 13, kEdit | ES_NUMBER},
    {AFX_CTL_STATIC, u"minutes (1 to 10)", IDC_STATIC, 96, 41, 120, 11, kLabel},
    {AFX_CTL_BUTTON, u"Play a sound when a check finds new messages", IDC_SOUND, 14, 55, 250, 10, kCheck},
    {AFX_CTL_BUTTON, u"Log in automatically with the saved user name and password", IDC_CFG_AUTO_LOGIN, 14, 70, 250, 10, kCheck},
    {AFX_CTL_BUTTON, u"Remember password", IDC_CFG_KEEP_PASSWORD, 14, 84, 250, 10, kCheck},
    {AFX_CTL_BUTTON, u"OK", IDOK, 176, 104, 44, 14, kDefButton},
    {AFX_CTL_BUTTON, u"Cancel", IDCANCEL, 225, 104, 44, 14, kButton},
};

// Each template pairs a dialog number with its caption, size, style and item table. The item count
// comes from Count, so adding a control to a table needs no change here. The login dialog's 173 is
// its unfolded height. The Advanced settings box ends at y 87 and the server rows start at 96, so
// folding near half the height hides the server, port, path and help rows.
const AFX_DLGTEMPLATE kDialogs[] = {
    {IDD_ABOUTBOX, u"About Pinewick", 0, 0, 250, 54, kModal | DS_CENTER, nullptr, 9, kAboutItems, Count(kAboutItems)},
    {IDD_CONNECT_SERVER, u"Pinewick Login", 0, 0, 240, 173, kModal | DS_CENTER, nullptr, 9, kConnectItems, Count(kConnectItems)},
    {IDD_CONFIG, u"Settings", 0, 0, 276, 125, kModal, nullptr, 9, kConfigItems, Count(kConfigItems)},
};

// A menu entry gives text, command, flags, and for a popup its child table and count; a separator
// carries null text and command 0. ID_CONFIG makes the main frame open the settings dialog.
// ID_APP_EXIT closes the frame, or quits when there is no tray.
const AFX_MENUITEM kMainFilePopup[] = {
    {u"&Settings...", ID_CONFIG, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"E&xit", ID_APP_EXIT, MF_STRING, nullptr, 0},
};

// The File entry is a popup, so its command is 0 and it points at its child table. ID_REFRESH
// makes the frame show its start page and check for messages at once.
const AFX_MENUITEM kMainMenu[] = {
    {u"&File", 0, MF_POPUP, kMainFilePopup, Count(kMainFilePopup)},
    {u"&Refresh", ID_REFRESH, MF_STRING, nullptr, 0},
    {u"&About", ID_APP_ABOUT, MF_STRING, nullptr, 0},
};

// ID_TRAY_ABOUT opens the about box. The main frame answers ID_TRAY_EXIT by posting WM_QUIT, so it
// ends the program even where closing would only hide it.
const AFX_MENUITEM kTrayPopup[] = {
    {u"About", ID_TRAY_ABOUT, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"Exit", ID_TRAY_EXIT, MF_STRING, nullptr, 0},
};

// The main frame shows only submenu 0 of IDR_TRAYMENU at the cursor, so this popup must stay
// first, and its own text never appears.
const AFX_MENUITEM kTrayMenu[] = {
    {u"Exit", 0, MF_POPUP, kTrayPopup, Count(kTrayPopup)},
};

// The numbers must match res/resource.h, since the frame loads IDR_TRAYMENU by number. If loading
// fails, the right click on the tray icon shows nothing.
const AFX_MENUTEMPLATE kMenus[] = {
    {IDR_MAINFRAME, kMainMenu, Count(kMainMenu)},
    {IDR_TRAYMENU, kTrayMenu, Count(kTrayMenu)},
};

// clang-format on

} // namespace

// Expands to the exported AfxResourceModule function. It returns one static record holding these
// three tables with their counts, and null and zero for the two remaining tables.
PINEWICK_LANGUAGE_MODULE(kStrings, kDialogs, kMenus)
