// The program's resource script: strings, dialogs, menus, accelerators and
// icons. A language library carries translated copies of these tables under
// the same numbers.
#include "res/resource.h"

#include "win/Resources.h"

#include "res/IconImages.h"

namespace {

// clang-format off

const AFX_STRING_ENTRY kStrings[] = {
    {IDR_MAINFRAME, u"Tallowbird\n\nTallow\n\n\nTallowbird.Document\nTallow Document"},
    {IDS_MAIN_TITLE, u"协同松鸣"},
    {IDS_ALREADY_RUNNING, u"松鸣已经运行？\r\n不能同时运行多个松鸣。"},
    {IDS_RUN_FAILED, u"运行失败"},
    {IDS_LOGGED_IN, u"已登录"},
    {IDS_INI_FAILED, u"初始化文件不存在或不能创建！"},
    {IDS_LOGIN_FAILED, u"登录失败"},
    {IDS_LOGIN_NO_TOKEN, u"服务器返回错误，登录失败？"},
    {IDS_LOGIN_RETRIES, u"已经超过3次重试机会？\r\n登录失败！"},
    {IDS_SERVER_STATUS, u"OA服务器访问失败，可能服务器端未安装。\r\n错误编号：%1"},
    {IDS_SERVER_CONNECT,
     u"服务器连接错误？\r\n1、在登录窗口的高级设置中，检查服务器参数的设置。\r\n2、请确认OA服务器是否启动。"
     u"\r\n3、检查%1是否能访问OA，\r\n     不能则服务器参数设置错误或者服务器未启动。"
     u"\r\n4、OA登录页面有客户端设置说明，请参考里边参数设置。"},
    {IDS_CHECK_CONNECT, u"服务器连接错误"},
    {IDS_OFFLINE, u"可能服务器重新启动或者网络异常"},
    {IDS_TOKEN_ERROR, u"提交的TOKEN参数格式错误"},
    {IDS_REG_OPEN_FAILED, u"打开自动启动设置失败？"},
    {IDS_REG_WRITE_FAILED, u"写自动启动项失败？"},
    {IDS_REG_DELETE_FAILED, u"删除失败，自动启动项可能已经被其它工具删除！"},
    {IDS_EMPTY_FIELDS, u"用户名或服务器不能为空？"},
    {IDS_AUTH_SYSTEM, u"系统密码"},
    {IDS_AUTH_DYNAMIC, u"动态密码"},
    {IDS_NEW_MESSAGES, u"您有%1条最新消息"},
    {IDS_SHOW_WINDOW, u"显示窗口"},
    {AFX_IDS_APP_TITLE, u"Pinewick"},
    {AFX_IDP_PARSE_INT, u"Please enter an integer."},
    {AFX_IDP_PARSE_INT_RANGE, u"Please enter an integer between %1 and %2."},
};

// Shared styles of the dialog items: visible child controls, with WS_TABSTOP on those the Tab key
// should reach.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kDefButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
// The style of all three dialogs; only the about and login dialogs add DS_CENTER.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// Coordinates are x, y, width and height in dialog units of the template's 9-point font. The
// static with text "#128" and SS_ICON shows the icon resource numbered 128.
const AFX_DLGITEM kAboutItems[] = {
    {AFX_CTL_STATIC, u"#128", IDC_STATIC, 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
    {AFX_CTL_STATIC, u"协同松鸣 1.9 版", IDC_STATIC, 40, 10, 110, 8, kLabel},
    {AFX_CTL_STATIC, u"协同办公客户端提醒工具，提升办公效率！", IDC_STATIC, 40, 28, 165, 8, kLabel},
    {AFX_CTL_BUTTON, u"确定", IDOK, 153, 7, 50, 14, kDefButton | WS_GROUP},
};

// Controls are created in this order, which also sets the Tab order. The combo box height of 44
// includes its drop-down list, and CBS_SORT orders its entries by text. The server, port and
// context fields from y = 96 down lie below the advanced-settings box.
const AFX_DLGITEM kConnectItems[] = {
    {AFX_CTL_STATIC, u"验证方式", IDC_STATIC, 15, 11, 33, 12, kLabel},
    {AFX_CTL_COMBOBOX, u"", IDC_AUTH_MODE, 54, 9, 91, 44,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT},
    {AFX_CTL_STATIC, u"用户名", IDC_USERNAME_LABEL, 15, 30, 33, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_USERNAME, 54, 28, 91, 14, kEdit},
    {AFX_CTL_STATIC, u"密  码", IDC_PASSWORD_LABEL, 15, 50, 33, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PASSWORD, 54, 47, 91, 14, kEdit | ES_PASSWORD},
    {AFX_CTL_BUTTON, u"登录", IDOK, 154, 28, 26, 14, kDefButton},
    {AFX_CTL_BUTTON, u"取消", IDCANCEL, 154, 48, 26, 14, kButton},
    {AFX_CTL_BUTTON, u"记住密码", IDC_KEEP_PASSWORD, 54, 65, 48, 10, kCheck},
    {AFX_CTL_BUTTON, u"自动登录", IDC_AUTO_LOGIN, 102, 65, 48, 10, kCheck},
    {AFX_CTL_BUTTON, u"高级设置", IDC_ADVANCED, 15, 76, 56, 11, kCheck},
    {AFX_CTL_STATIC, u"服务器", IDC_SERVER_LABEL, 14, 98, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_SERVER, 53, 96, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"端  口", IDC_PORT_LABEL, 14, 118, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PORT, 53, 116, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"应用路径", IDC_CONTEXT_LABEL, 14, 138, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_CONTEXT, 53, 136, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"帮助访问浏览器登录页面的“客户端环境要求说明”", IDC_STATIC, 148, 98, 33, 52, kLabel},
};

// ES_NUMBER lets the interval field take digits only. The 1 to 10 range in the label beside it is
// not part of the field's style.
const AFX_DLGITEM kConfigItems[] = {
    {AFX_CTL_BUTTON, u"登录桌面时自动启动助手(本用户；root运行时为所有用户)", IDC_AUTOSTART, 14, 11, 205, 11, kCheck},
    {AFX_CTL_BUTTON, u"点面板关闭时是否退出助手，不勾选将隐藏到任务栏", IDC_QUIT_ON_CLOSE, 14, 26, 202, 10, kCheck},
    {AFX_CTL_STATIC, u"检查间隔时间", IDC_STATIC, 26, 41, 53, 11, kLabel},
    {AFX_CTL_EDIT, u"", IDC_INTERVAL, 81, 39, 14, 13, kEdit | ES_NUMBER},
    {AFX_CTL_STATIC, u"分钟，设置1 - 10之间数字", IDC_STATIC, 101, 41, 118, 11, kLabel},
    {AFX_CTL_BUTTON, u"使用声音提醒，每次检查后有消息会发出声音", IDC_SOUND, 14, 55, 196, 10, kCheck},
    {AFX_CTL_BUTTON, u"自动登录，根据用户名和密码自动登录", IDC_CFG_AUTO_LOGIN, 14, 70, 194, 10, kCheck},
    {AFX_CTL_BUTTON, u"记住密码", IDC_CFG_KEEP_PASSWORD, 14, 84, 197, 10, kCheck},
    {AFX_CTL_BUTTON, u"确定", IDOK, 148, 104, 36, 14, kDefButton},
    {AFX_CTL_BUTTON, u"取消", IDCANCEL, 189, 104, 36, 14, kButton},
};

// Each entry gives the id, the caption, the position and size, the style, a null field, font size
// 9, and then the item array with its count.
const AFX_DLGTEMPLATE kDialogs[] = {
    {IDD_ABOUTBOX, u"关于松鸣", 0, 0, 210, 54, kModal | DS_CENTER, nullptr, 9, kAboutItems,
     static_cast<int>(_countof(kAboutItems))},
    {IDD_CONNECT_SERVER, u"松鸣登录", 0, 0, 197, 173, kModal | DS_CENTER, nullptr, 9, kConnectItems,
     static_cast<int>(_countof(kConnectItems))},
    {IDD_CONFIG, u"参数配置", 0, 0, 232, 125, kModal, nullptr, 9, kConfigItems,
     static_cast<int>(_countof(kConfigItems))},
};

// A null text with MF_SEPARATOR makes a divider line.
const AFX_MENUITEM kMainFilePopup[] = {
    {u"配置(&C)", ID_CONFIG, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"退出(&X)", ID_APP_EXIT, MF_STRING, nullptr, 0},
};

// An MF_POPUP entry takes command 0 and points to its child array and count. The other two
// top-level entries are commands on the menu bar itself.
const AFX_MENUITEM kMainMenu[] = {
    {u"助手(&F)", 0, MF_POPUP, kMainFilePopup, static_cast<int>(_countof(kMainFilePopup))},
    {u"刷新(&R)", ID_REFRESH, MF_STRING, nullptr, 0},
    {u"关于(&A)", ID_APP_ABOUT, MF_STRING, nullptr, 0},
};

const AFX_MENUITEM kTrayPopup[] = {
    {u"关于", ID_TRAY_ABOUT, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"退出", ID_TRAY_EXIT, MF_STRING, nullptr, 0},
};

// The tray menu is a single popup holding the about and exit commands.
const AFX_MENUITEM kTrayMenu[] = {
    {u"退出", 0, MF_POPUP, kTrayPopup, static_cast<int>(_countof(kTrayPopup))},
};

const AFX_MENUTEMPLATE kMenus[] = {
    {IDR_MAINFRAME, kMainMenu, static_cast<int>(_countof(kMainMenu))},
    {IDR_TRAYMENU, kTrayMenu, static_cast<int>(_countof(kTrayMenu))},
};

// Ctrl+N, Ctrl+O, Ctrl+P, Ctrl+S and F5 all send ID_REFRESH. FVIRTKEY makes 'N' and the other
// letters virtual-key codes.
const AFX_ACCEL kMainAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_REFRESH}, {FVIRTKEY | FCONTROL, 'O', ID_REFRESH},
    {FVIRTKEY | FCONTROL, 'P', ID_REFRESH}, {FVIRTKEY | FCONTROL, 'S', ID_REFRESH},
    {FVIRTKEY, VK_F5, ID_REFRESH},
};

const AFX_ACCELTABLE kAccelerators[] = {
    {IDR_MAINFRAME, kMainAccelerators, static_cast<int>(_countof(kMainAccelerators))},
};

#define ICON_IMAGE(number, size) {size, IconData_icon_##number##_##size##_png, IconData_icon_##number##_##size##_png_size}

// The application icon comes in 16, 24, 32 and 48 pixels; the three tray icons come in 16 and 32.
const AFX_ICONIMAGE kAppIcon[] = {ICON_IMAGE(128, 16), ICON_IMAGE(128, 24), ICON_IMAGE(128, 32), ICON_IMAGE(128, 48)};
const AFX_ICONIMAGE kBlinkIcon[] = {ICON_IMAGE(147, 16), ICON_IMAGE(147, 32)};
const AFX_ICONIMAGE kOnlineIcon[] = {ICON_IMAGE(156, 16), ICON_IMAGE(156, 32)};
const AFX_ICONIMAGE kOfflineIcon[] = {ICON_IMAGE(157, 16), ICON_IMAGE(157, 32)};

// Each icon id takes the images of one group. IDI_TRAY_ONLINE and IDI_TRAY_OFFLINE are the icons
// ShowCheckResult switches between.
const AFX_ICONRES kIcons[] = {
    {IDR_MAINFRAME, kAppIcon, static_cast<int>(_countof(kAppIcon))},
    {IDI_TRAY_BLINK, kBlinkIcon, static_cast<int>(_countof(kBlinkIcon))},
    {IDI_TRAY_ONLINE, kOnlineIcon, static_cast<int>(_countof(kOnlineIcon))},
    {IDI_TRAY_OFFLINE, kOfflineIcon, static_cast<int>(_countof(kOfflineIcon))},
};

// Each table is paired with its _countof, so the counts follow any added entry. In the strings, %1
// and %2 are placeholders filled when the text is formatted: IDS_NEW_MESSAGES gets the count,
// IDS_SERVER_STATUS the HTTP status and IDS_SERVER_CONNECT the base URL.
const AFX_RESOURCE_MODULE kModule = {
    kStrings,  static_cast<int>(_countof(kStrings)),  kDialogs,       static_cast<int>(_countof(kDialogs)),
    kMenus,    static_cast<int>(_countof(kMenus)),    kAccelerators,  static_cast<int>(_countof(kAccelerators)),
    kIcons,    static_cast<int>(_countof(kIcons)),
};

// clang-format on

} // namespace

// Returns the one static module, which lives for the whole run.
const AFX_RESOURCE_MODULE& AfxExeResourceModule() { return kModule; }
