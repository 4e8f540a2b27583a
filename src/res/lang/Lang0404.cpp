// Traditional Chinese (Taiwan usage): 0x0404.so, also opened as 0x0c04.so
// (Hong Kong) and 0x1404.so (Macao). Chinese text takes the same room in
// either script, so the dialogs keep the built-in layout.
#include "res/lang/LanguageModule.h"

namespace {

using namespace pinewick::lang;

// clang-format off

const AFX_STRING_ENTRY kStrings[] = {
    {IDR_MAINFRAME, u"Tallowbird\n\nTallow\n\n\nTallowbird.Document\nTallow Document"},
    {IDS_MAIN_TITLE, u"協同松鳴"},
    {IDS_ALREADY_RUNNING, u"松鳴已經在執行？\r\n不能同時執行多個松鳴。"},
    {IDS_RUN_FAILED, u"執行失敗"},
    {IDS_LOGGED_IN, u"已登入"},
    {IDS_INI_FAILED, u"初始化檔案不存在或無法建立！"},
    {IDS_LOGIN_FAILED, u"登入失敗"},
    {IDS_LOGIN_NO_TOKEN, u"伺服器傳回錯誤，登入失敗？"},
    {IDS_LOGIN_RETRIES, u"已經超過3次重試機會？\r\n登入失敗！"},
    {IDS_SERVER_STATUS, u"無法存取OA伺服器，可能伺服器端尚未安裝。\r\n錯誤代碼：%1"},
    {IDS_SERVER_CONNECT,
     u"伺服器連線錯誤？\r\n1、在登入視窗的進階設定中，檢查伺服器參數的設定。\r\n2、請確認OA伺服器是否已啟動。"
     u"\r\n3、檢查%1能否存取OA，\r\n     若不能，則是伺服器參數設定錯誤或伺服器未啟動。"
     u"\r\n4、OA登入頁面有用戶端設定說明，請參考其中的參數設定。"},
    {IDS_CHECK_CONNECT, u"伺服器連線錯誤"},
    {IDS_OFFLINE, u"可能是伺服器重新啟動或網路異常"},
    {IDS_TOKEN_ERROR, u"送出的TOKEN參數格式錯誤"},
    {IDS_REG_OPEN_FAILED, u"開啟自動啟動設定失敗？"},
    {IDS_REG_WRITE_FAILED, u"寫入自動啟動項目失敗？"},
    {IDS_REG_DELETE_FAILED, u"刪除失敗，自動啟動項目可能已被其他工具刪除！"},
    {IDS_EMPTY_FIELDS, u"帳號或伺服器不能空白？"},
    {IDS_AUTH_SYSTEM, u"系統密碼"},
    {IDS_AUTH_DYNAMIC, u"動態密碼"},
    {IDS_NEW_MESSAGES, u"您有%1則新訊息"},
    {IDS_SHOW_WINDOW, u"顯示視窗"},
    {AFX_IDS_APP_TITLE, u"Pinewick"},
    {AFX_IDP_PARSE_INT, u"請輸入整數。"},
    {AFX_IDP_PARSE_INT_RANGE, u"請輸入 %1 到 %2 之間的整數。"},
};

// kIcon, kList and Count come from the language namespace and stand where Resources.cpp writes out
// the icon style, the combo-box style and _countof. The ids, positions and sizes match the
// built-in about dialog, so only the texts differ.
const AFX_DLGITEM kAboutItems[] = {
    {AFX_CTL_STATIC, u"#128", IDC_STATIC, 11, 17, 20, 20, kIcon},
    {AFX_CTL_STATIC, u"協同松鳴 1.9 版", IDC_STATIC, 40, 10, 110, 8, kLabel},
    {AFX_CTL_STATIC, u"協同辦公用戶端提醒工具，提升辦公效率！", IDC_STATIC, 40, 28, 165, 8, kLabel},
    {AFX_CTL_BUTTON, u"確定", IDOK, 153, 7, 50, 14, kDefButton | WS_GROUP},
};

// The items must stay in the built-in order, since creation order sets the Tab order and each id
// ties a control to its built-in counterpart. Every position and size here equals the built-in
// one.
const AFX_DLGITEM kConnectItems[] = {
    {AFX_CTL_STATIC, u"驗證方式", IDC_STATIC, 15, 11, 33, 12, kLabel},
    {AFX_CTL_COMBOBOX, u"", IDC_AUTH_MODE, 54, 9, 91, 44, kList},
    {AFX_CTL_STATIC, u"帳  號", IDC_USERNAME_LABEL, 15, 30, 33, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_USERNAME, 54, 28, 91, 14, kEdit},
    {AFX_CTL_STATIC, u"密  碼", IDC_PASSWORD_LABEL, 15, 50, 33, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PASSWORD, 54, 47, 91, 14, kEdit | ES_PASSWORD},
    {AFX_CTL_BUTTON, u"登入", IDOK, 154, 28, 26, 14, kDefButton},
    {AFX_CTL_BUTTON, u"取消", IDCANCEL, 154, 48, 26, 14, kButton},
    {AFX_CTL_BUTTON, u"記住密碼", IDC_KEEP_PASSWORD, 54, 65, 48, 10, kCheck},
    {AFX_CTL_BUTTON, u"自動登入", IDC_AUTO_LOGIN, 102, 65, 48, 10, kCheck},
    {AFX_CTL_BUTTON, u"進階設定", IDC_ADVANCED, 15, 76, 56, 11, kCheck},
    {AFX_CTL_STATIC, u"伺服器", IDC_SERVER_LABEL, 14, 98, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_SERVER, 53, 96, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"連接埠", IDC_PORT_LABEL, 14, 118, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_PORT, 53, 116, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"應用路徑", IDC_CONTEXT_LABEL, 14, 138, 37, 12, kLabel},
    {AFX_CTL_EDIT, u"", IDC_CONTEXT, 53, 136, 91, 15, kEdit},
    {AFX_CTL_STATIC, u"詳見瀏覽器登入頁的「用戶端環境需求說明」", IDC_STATIC, 148, 98, 33, 52, kLabel},
};

// Two check boxes are wider than in the built-in dialog: the autostart box is 210 instead of 205
// and the sound box 202 instead of 196. Both still end inside the 232-unit dialog, at 224 and 216.
const AFX_DLGITEM kConfigItems[] = {
    {AFX_CTL_BUTTON, u"登入桌面時自動啟動助手(本使用者；root執行時為所有使用者)", IDC_AUTOSTART, 14, 11, 210, 11, kCheck},
    {AFX_CTL_BUTTON, u"關閉面板時結束助手，不勾選則隱藏到工作列", IDC_QUIT_ON_CLOSE, 14, 26, 202, 10, kCheck},
    {AFX_CTL_STATIC, u"檢查間隔時間", IDC_STATIC, 26, 41, 53, 11, kLabel},
    {AFX_CTL_EDIT, u"", IDC_INTERVAL, 81, 39, 14, 13, kEdit | ES_NUMBER},
    {AFX_CTL_STATIC, u"分鐘，請設定1 - 10之間的數字", IDC_STATIC, 101, 41, 118, 11, kLabel},
    {AFX_CTL_BUTTON, u"使用聲音提醒，每次檢查後若有訊息會發出聲音", IDC_SOUND, 14, 55, 202, 10, kCheck},
    {AFX_CTL_BUTTON, u"自動登入，依帳號和密碼自動登入", IDC_CFG_AUTO_LOGIN, 14, 70, 194, 10, kCheck},
    {AFX_CTL_BUTTON, u"記住密碼", IDC_CFG_KEEP_PASSWORD, 14, 84, 197, 10, kCheck},
    {AFX_CTL_BUTTON, u"確定", IDOK, 148, 104, 36, 14, kDefButton},
    {AFX_CTL_BUTTON, u"取消", IDCANCEL, 189, 104, 36, 14, kButton},
};

// Only the captions are translated; the ids, sizes, styles and font size 9 equal the built-in
// templates.
const AFX_DLGTEMPLATE kDialogs[] = {
    {IDD_ABOUTBOX, u"關於松鳴", 0, 0, 210, 54, kModal | DS_CENTER, nullptr, 9, kAboutItems, Count(kAboutItems)},
    {IDD_CONNECT_SERVER, u"松鳴登入", 0, 0, 197, 173, kModal | DS_CENTER, nullptr, 9, kConnectItems, Count(kConnectItems)},
    {IDD_CONFIG, u"參數設定", 0, 0, 232, 125, kModal, nullptr, 9, kConfigItems, Count(kConfigItems)},
};

// The &C and &X markers keep the built-in access keys on the translated words.
const AFX_MENUITEM kMainFilePopup[] = {
    {u"設定(&C)", ID_CONFIG, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"結束(&X)", ID_APP_EXIT, MF_STRING, nullptr, 0},
};

// These are the same command ids as the built-in main menu, so each translated item sends the same
// command.
const AFX_MENUITEM kMainMenu[] = {
    {u"助手(&F)", 0, MF_POPUP, kMainFilePopup, Count(kMainFilePopup)},
    {u"重新整理(&R)", ID_REFRESH, MF_STRING, nullptr, 0},
    {u"關於(&A)", ID_APP_ABOUT, MF_STRING, nullptr, 0},
};

// The tray popup keeps the built-in layout: about, a divider, then exit.
const AFX_MENUITEM kTrayPopup[] = {
    {u"關於", ID_TRAY_ABOUT, MF_STRING, nullptr, 0},
    {nullptr, 0, MF_SEPARATOR, nullptr, 0},
    {u"結束", ID_TRAY_EXIT, MF_STRING, nullptr, 0},
};

const AFX_MENUITEM kTrayMenu[] = {
    {u"結束", 0, MF_POPUP, kTrayPopup, Count(kTrayPopup)},
};

const AFX_MENUTEMPLATE kMenus[] = {
    {IDR_MAINFRAME, kMainMenu, Count(kMainMenu)},
    {IDR_TRAYMENU, kTrayMenu, Count(kTrayMenu)},
};

// clang-format on

} // namespace

// Only strings, dialogs and menus are passed; this file defines no accelerator or icon tables.
// Translated strings must keep the %1 and %2 placeholders of the built-in texts, since the
// formatting fills them by number.
PINEWICK_LANGUAGE_MODULE(kStrings, kDialogs, kMenus)
