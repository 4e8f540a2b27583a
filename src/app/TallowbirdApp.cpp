#include "app/TallowbirdApp.h"

#include "app/AboutDlg.h"
#include "app/BrowserPreparation.h"
#include "app/TallowbirdDoc.h"
#include "bridge/PinewickProxyImpl.h"
#include "com/AtlModule.h"
#include "com/Com.h"
#include "config/Settings.h"
#include "protocol/Login.h"
#include "protocol/Logout.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "ui/ClientFormView.h"
#include "ui/ConnectServerDlg.h"
#include "ui/MainFrame.h"
#include "ui/Pages.h"

#include <cstdlib>
#include <ctime>

namespace {
// The program's own file. Its Windows name is Pinewick.exe; here the
// executable is "pinewick", and copies are counted by that name whatever
// case it is written in.
const WCHAR kProgramFileName[] = u"pinewick";
const int kMaxLoginAttempts = 3;
const UINT kTrayIconId = 1234;
const UINT kBlinkHalfMs = 500;
} // namespace

CTallowbirdApp theApp;
// The program's COM module: it serves no class to other programs.
CAtlMfcModule _AtlModule;

// clang-format off
BEGIN_MESSAGE_MAP(CTallowbirdApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CTallowbirdApp::OnAppAbout)
END_MESSAGE_MAP()
// clang-format on

CTallowbirdApp::CTallowbirdApp()
    : m_trayIcon{}, m_pDocTemplate(nullptr), m_pBroker(nullptr), m_pHelper(nullptr),
      m_bAutoLoginAllowed(0), m_bConfigExisted(0), m_nLoginValue(-1) {
    m_trayIcon.cbSize = sizeof(NOTIFYICONDATAW);
    // The password wrapping of the login draws on this generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

BOOL CTallowbirdApp::InitInstance() {
    m_iniFile.SetCodePage(CP_UTF8);
    AfxEnableControlContainer();

    // A language library for the user's language, beside the executable,
    // replaces every string, dialog, menu and icon.
    WCHAR moduleDir[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, moduleDir, MAX_PATH);
    PathRemoveFileSpecW(moduleDir);
    CString languageFile;
    languageFile.Format(u"%s/0x%04x.so", moduleDir, static_cast<unsigned>(GetUserDefaultLangID()));
    if (languageFile.GetLength() < MAX_PATH)
        if (HINSTANCE language = LoadLibraryW(languageFile))
            AfxSetResourceHandle(language);

    SetRegistryKey(u"Corvane");
    LoadStdProfileSettings(4);

    m_pDocTemplate =
        new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTallowbirdDoc),
                               RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CClientFormView));
    if (m_pDocTemplate == nullptr)
        return FALSE;
    AddDocTemplate(m_pDocTemplate);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (FAILED(_AtlModule.RegisterClassObjects(CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE)))
        return FALSE;
    if (cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated)
        return TRUE;
    // Registration and its removal concern the type library only; the
    // program ends right after either.
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppUnregister) {
        _AtlModule.UnregisterServer(TRUE);
        return FALSE;
    }
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::AppRegister) {
        _AtlModule.RegisterServer(TRUE);
        return FALSE;
    }

    if (!ProcessShellCommand(cmdInfo))
        return FALSE;

    m_pMainWnd->ShowWindow(SW_HIDE);
    ::UpdateWindow(m_pMainWnd->m_hWnd);
    m_nCmdShow = SW_HIDE;

    CString text, caption;
    text.LoadString(IDS_MAIN_TITLE);
    m_pMainWnd->SetWindowText(text);

    CoInitialize(nullptr);

    if (IsAnotherInstanceRunning() > 1) {
        text.LoadString(IDS_ALREADY_RUNNING);
        caption.LoadString(IDS_RUN_FAILED);
        MessageBoxW(m_pMainWnd->m_hWnd, text, caption, MB_OK);
        return FALSE;
    }

    ShowStartPage();
    g_appState.statusText.LoadString(IDS_LOGGED_IN);

    CString configPath = GetModuleDirectory() + u"/config.ini";
    CFileStatus status;
    m_bConfigExisted = 1;
    if (!CFile::GetStatus(configPath, status))
        m_bConfigExisted = 0;
    if (!m_iniFile.Load(configPath)) {
        text.LoadString(IDS_INI_FAILED);
        caption.LoadString(IDS_RUN_FAILED);
        MessageBoxW(m_pMainWnd->m_hWnd, text, caption, MB_OK);
        return FALSE;
    }

    m_bAutoLoginAllowed = 1;
    LoadAppSettings(m_iniFile, m_crypt, g_appState);
    RequireTrustedZoneVerification();

    CConnectServerDlg* pLoginDlg = RunLoginLoop();
    if (pLoginDlg == nullptr)
        return FALSE;

    m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
    ::UpdateWindow(m_pMainWnd->m_hWnd);
    m_nCmdShow = SW_SHOWNORMAL;
    text.LoadString(IDS_LOGGED_IN);
    AddTrayIcon(m_pMainWnd->m_hWnd, IDI_TRAY_ONLINE, text);
    TrustServerSite();
    DisablePopupBlocker();
    StartCheckTimer();
    CheckNow();
    delete pLoginDlg;
    ConnectBroker();
    return TRUE;
}

CConnectServerDlg* CTallowbirdApp::RunLoginLoop() {
    int attempts = 0;
    CString text, caption;
    for (;;) {
        auto* dlg = new CConnectServerDlg(
            g_appState.userName, g_appState.password, g_appState.keepPassword, g_appState.autoLogin,
            g_appState.server, g_appState.port, g_appState.context, g_appState.authMode, nullptr);
        if (dlg->DoModal() == IDCANCEL) {
            delete dlg;
            return nullptr;
        }
        int result = Login();
        if (result != 0 && g_appState.loginStatus == 1)
            return dlg; // destroyed once the running state is set up
        if (result != 0) {
            text.LoadString(IDS_LOGIN_NO_TOKEN);
            caption.LoadString(IDS_LOGIN_FAILED);
            MessageBoxW(m_pMainWnd->m_hWnd, text, caption, MB_OK);
            delete dlg;
            return nullptr;
        }
        ++attempts;
        m_bAutoLoginAllowed = 0;
        if (attempts >= kMaxLoginAttempts) {
            text.LoadString(IDS_LOGIN_RETRIES);
            caption.LoadString(IDS_LOGIN_FAILED);
            MessageBoxW(m_pMainWnd->m_hWnd, text, caption, MB_OK);
            delete dlg;
            return nullptr;
        }
        delete dlg;
    }
}

int CTallowbirdApp::ExitInstance() {
    DisconnectBroker();
    if (g_appState.loginStatus == 1)
        Logout();
    WithdrawNotification();
    Shell_NotifyIconW(NIM_DELETE, &m_trayIcon);
    if (CWnd* mainWnd = AfxGetMainWnd())
        mainWnd->DestroyWindow();
    if (m_pDocTemplate != nullptr) {
        POSITION pos = m_pDocTemplate->GetFirstDocPosition();
        while (pos != nullptr)
            delete m_pDocTemplate->GetNextDoc(pos);
    }
    _AtlModule.RevokeClassObjects();
    CoUninitialize();
    return CWinApp::ExitInstance();
}

HRESULT CTallowbirdApp::InitializeComSecurity() {
    return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
}

HRESULT CTallowbirdApp::ConnectBroker() {
    if (m_pBroker != nullptr)
        return S_OK;
    // Security set by an earlier connection of this process is as good.
    HRESULT hr = InitializeComSecurity();
    if (FAILED(hr) && hr != RPC_E_TOO_LATE)
        return hr;

    IUnknown* pUnknown = nullptr;
    hr = CoCreateInstance(CLSID_HelperBroker, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(&pUnknown));
    if (FAILED(hr))
        return hr;
    hr = OleRun(pUnknown);
    if (SUCCEEDED(hr))
        hr = pUnknown->QueryInterface(IID_IHelperBroker, reinterpret_cast<void**>(&m_pBroker));
    pUnknown->Release();
    if (FAILED(hr))
        return hr;

    // A new helper for every connection; the first reference is the client's.
    hr = CPinewickProxyImpl::CreateInstance(&m_pHelper);
    if (FAILED(hr))
        return hr;
    return m_pBroker->Register(m_pHelper);
}

void CTallowbirdApp::DisconnectBroker() {
    if (m_pHelper != nullptr && m_pBroker != nullptr)
        m_pBroker->Revoke(m_pHelper);
    if (m_pHelper != nullptr) {
        m_pHelper->Release();
        m_pHelper = nullptr;
    }
    if (m_pBroker != nullptr) {
        m_pBroker->Release();
        m_pBroker = nullptr;
    }
}

int CTallowbirdApp::IsAnotherInstanceRunning() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(PROCESSENTRY32W);
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (StrCmpIW(entry.szExeFile, kProgramFileName) == 0)
            ++count;
    CloseHandle(snapshot);
    return count;
}

int CTallowbirdApp::AddTrayIcon(HWND hWnd, UINT nIconId, LPCWSTR lpszText) {
    m_trayIcon.cbSize = sizeof(NOTIFYICONDATAW);
    m_trayIcon.hWnd = hWnd;
    m_trayIcon.uID = kTrayIconId;
    m_trayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_trayIcon.uCallbackMessage = WM_TRAYNOTIFY;
    SetTrayIcon(nIconId, lpszText);
    Shell_NotifyIconW(NIM_ADD, &m_trayIcon);
    return 0;
}

BOOL CTallowbirdApp::UpdateTrayIcon(UINT nIconId, LPCWSTR lpszText) {
    SetTrayIcon(nIconId, lpszText);
    return Shell_NotifyIconW(NIM_MODIFY, &m_trayIcon);
}

void CTallowbirdApp::SetTrayIcon(UINT nIconId, LPCWSTR lpszText) {
    // Any other look replaces a blink half-way through.
    if (m_nBlinkHalfTimerId != 0 && nIconId != IDI_TRAY_BLINK) {
        KillTimer(nullptr, m_nBlinkHalfTimerId);
        m_nBlinkHalfTimerId = 0;
    }
    m_trayIcon.hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIconId));
    if (lpszText != nullptr)
        lstrcpynW(m_trayIcon.szTip, lpszText, static_cast<int>(_countof(m_trayIcon.szTip)));
}

void CTallowbirdApp::NotifyWithoutTray(int nCount, int nStatus) {
    if (AfxTrayAvailable()) {
        WithdrawNotification();
        return;
    }
    // A frame hidden while a tray was there has no way back once the tray
    // is gone: it goes to the task bar.
    if (m_nCmdShow == SW_HIDE && m_pMainWnd != nullptr && !m_pMainWnd->IsWindowVisible())
        m_pMainWnd->ShowWindow(SW_SHOWMINIMIZED);
    CString strTitle, strText;
    strTitle.LoadString(IDS_MAIN_TITLE);
    if (nStatus != 1) {
        if (!m_bOfflineNotified) {
            strText.LoadString(IDS_OFFLINE);
            ShowNotification(strTitle, strText);
            m_bNotificationShown = m_bOfflineNotified = true;
        }
        return;
    }
    m_bOfflineNotified = false;
    CString strLoggedIn;
    strLoggedIn.LoadString(IDS_LOGGED_IN);
    const bool bWouldBlink = nCount > 0 && m_nCmdShow == SW_HIDE;
    const bool bShowsCount = nCount > 0 && g_appState.statusText != strLoggedIn;
    if (bWouldBlink || bShowsCount) {
        ShowNotification(strTitle, g_appState.statusText);
        m_bNotificationShown = true;
    } else {
        WithdrawNotification();
    }
}

// A click on the notification (or its button) shows the window, as a double
// click on the icon would.
void CTallowbirdApp::ShowNotification(LPCWSTR lpszTitle, LPCWSTR lpszText) {
    CString strAction;
    strAction.LoadString(IDS_SHOW_WINDOW);
    AfxShowNotification(m_trayIcon.hWnd, kTrayIconId, WM_TRAYNOTIFY, lpszTitle, lpszText, strAction,
                        LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME)));
}

void CTallowbirdApp::WithdrawNotification() {
    if (m_bNotificationShown)
        AfxCloseNotification(m_trayIcon.hWnd, kTrayIconId);
    m_bNotificationShown = m_bOfflineNotified = false;
}

void CTallowbirdApp::StopBlinkTimer() {
    if (g_appState.blinkTimerId != 0) {
        KillTimer(nullptr, g_appState.blinkTimerId);
        g_appState.blinkTimerId = 0;
    }
    // A tick stopped half-way ends as every tick does, on the online icon.
    if (m_nBlinkHalfTimerId != 0)
        UpdateTrayIcon(IDI_TRAY_ONLINE, nullptr);
}

// Once a second: the blink icon for the first half of the second, then the
// online icon again. The second half waits in a timer of its own rather than
// holding the thread: the tray repaints only while the event loop runs.
void CALLBACK CTallowbirdApp::OnBlinkTimer(HWND, UINT, UINT_PTR, DWORD) {
    theApp.UpdateTrayIcon(IDI_TRAY_BLINK, nullptr);
    if (theApp.m_nBlinkHalfTimerId == 0)
        theApp.m_nBlinkHalfTimerId = SetTimer(nullptr, 3, kBlinkHalfMs, OnBlinkHalfTimer);
}

void CALLBACK CTallowbirdApp::OnBlinkHalfTimer(HWND, UINT, UINT_PTR, DWORD) {
    theApp.UpdateTrayIcon(IDI_TRAY_ONLINE, nullptr); // also ends the half timer
}

void CTallowbirdApp::OnAppAbout() {
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();
}
