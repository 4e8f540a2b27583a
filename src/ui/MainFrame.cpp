#include "ui/MainFrame.h"

#include "app/TallowbirdApp.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "ui/ConfigDlg.h"
#include "ui/Pages.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

namespace {
const UINT WM_TASKBARCREATED = RegisterWindowMessageW(u"TaskbarCreated");
const int kFrameWidth = 240;
const int kFrameHeight = 480;

// Near the bottom-right corner of the primary screen's work area as it is
// now (a panel started since counts), standing on the panel.
void PlaceInCorner(CWnd* frame) {
    int x = GetSystemMetrics(SM_CXFULLSCREEN);
    int y = GetSystemMetrics(SM_CYFULLSCREEN);
    RECT rect{x - (kFrameWidth + 20), y - kFrameHeight, x - 20, y};
    frame->MoveWindow(&rect, TRUE);
}
} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_GETMINMAXINFO()
    ON_WM_SHOWWINDOW()
    ON_WM_SIZE()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_TRAYNOTIFY, &CMainFrame::OnTrayNotify)
    ON_MESSAGE(WM_BACKONLINE, &CMainFrame::OnBackOnline)
    ON_REGISTERED_MESSAGE(WM_TASKBARCREATED, &CMainFrame::OnTaskbarCreated)
    ON_COMMAND(ID_TRAY_EXIT, &CMainFrame::OnTrayExit)
    ON_COMMAND(ID_APP_EXIT, &CMainFrame::OnAppExit)
    ON_COMMAND(ID_TRAY_ABOUT, &CMainFrame::OnTrayAbout)
    ON_COMMAND(ID_HELP_PAGE, &CMainFrame::OnHelpPage)
    ON_COMMAND(ID_CONFIG, &CMainFrame::OnConfig)
    ON_COMMAND(ID_REFRESH, &CMainFrame::OnRefresh)
END_MESSAGE_MAP()
// clang-format on

// The frame has one size: no sizing border, no maximising.
BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1)
        return -1;
    PlaceInCorner(this);
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    AfxNotifyWhenBackOnline(m_hWnd, WM_BACKONLINE);
    return 0;
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* lpMMI) { CFrameWnd::OnGetMinMaxInfo(lpMMI); }

void CMainFrame::OnShowWindow(BOOL bShow, UINT nStatus) { CFrameWnd::OnShowWindow(bShow, nStatus); }

void CMainFrame::ShowFrame() {
    // A hidden frame comes back to the corner, with the desktop's panels as
    // they are now.
    if (!IsWindowVisible())
        PlaceInCorner(this);
    ShowWindow(SW_SHOWNORMAL);
    theApp.m_nCmdShow = SW_SHOWNORMAL;
}

// Without a notification area there would be no way back to a hidden frame:
// it goes to the task bar instead, and counts as hidden all the same.
void CMainFrame::HideFrame() {
    if (AfxTrayAvailable())
        ShowWindow(SW_HIDE);
    else if (!IsIconic())
        ShowWindow(SW_MINIMIZE);
    theApp.m_nCmdShow = SW_HIDE;
}

void CMainFrame::OnSize(UINT nType, int cx, int cy) {
    CFrameWnd::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED) {
        HideFrame();
    } else if (theApp.m_nCmdShow == SW_HIDE && IsWindowVisible() && !IsIconic()) {
        // Brought back from the task bar: as a double click on the icon would.
        theApp.m_nCmdShow = SW_SHOWNORMAL;
        theApp.StopBlinkTimer();
    }
}

// The frame is never destroyed by closing: it quits or hides.
void CMainFrame::OnClose() {
    if (g_appState.quitOnClose != 0)
        OnTrayExit();
    else
        HideFrame();
}

LRESULT CMainFrame::OnTrayNotify(WPARAM, LPARAM lParam) {
    POINT point;
    GetCursorPos(&point);
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDBLCLK:
        ShowFrame();
        theApp.StopBlinkTimer();
        break;
    case WM_RBUTTONDOWN:
        if (HMENU hMenu = LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_TRAYMENU))) {
            TrackPopupMenu(GetSubMenu(hMenu, 0), 0, point.x, point.y, 0, m_hWnd, nullptr);
            DestroyMenu(hMenu);
        }
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CMainFrame::OnTaskbarCreated(WPARAM, LPARAM) {
    CWnd* pMainWnd = AfxGetThread() != nullptr ? AfxGetThread()->GetMainWnd() : nullptr;
    if (pMainWnd == nullptr || pMainWnd->m_hWnd == nullptr)
        return 0;
    // The icon speaks for the client again; a frame that went to the task
    // bar for want of a tray is hidden as it would have been.
    theApp.WithdrawNotification();
    if (theApp.m_nCmdShow == SW_HIDE && pMainWnd->IsIconic())
        pMainWnd->ShowWindow(SW_HIDE);
    if (g_appState.loginStatus == 1) {
        theApp.AddTrayIcon(pMainWnd->m_hWnd, IDI_TRAY_ONLINE, g_appState.statusText);
    } else {
        CString strText;
        strText.LoadString(IDS_OFFLINE);
        theApp.AddTrayIcon(pMainWnd->m_hWnd, IDI_TRAY_OFFLINE, strText);
    }
    return 0;
}

// A machine that wakes up or gets its network back checks at once rather
// than at the end of an interval that may have run down while it slept; the
// next check then follows a whole interval later.
LRESULT CMainFrame::OnBackOnline(WPARAM, LPARAM) {
    if (g_appState.checkTimerId == 0)
        return 0; // not logged in yet
    StartCheckTimer();
    CheckNow();
    return 0;
}

void CMainFrame::OnTrayExit() { PostMessageW(m_hWnd, WM_QUIT, 0, 0); }

// 助手 > 退出 acts as the close button, except where there is no tray: its
// 退出 is then the only way to end the program.
void CMainFrame::OnAppExit() {
    if (AfxTrayAvailable())
        SendMessage(WM_CLOSE);
    else
        OnTrayExit();
}

void CMainFrame::OnTrayAbout() { theApp.OnAppAbout(); }

// The settings dialog comes here; until then the command shows nothing.
void CMainFrame::OnConfig() {
    CConfigDlg dlg(nullptr);
    dlg.DoModal();
}

void CMainFrame::OnRefresh() {
    ShowStartPage();
    CheckNow();
}

void CMainFrame::OnHelpPage() {
    CString strBase;
    if (g_appState.port == 80)
        strBase.Format(u"http://%s/%s", static_cast<LPCWSTR>(g_appState.server),
                       static_cast<LPCWSTR>(g_appState.context));
    else
        strBase.Format(u"http://%s:%d/%s", static_cast<LPCWSTR>(g_appState.server), g_appState.port,
                       static_cast<LPCWSTR>(g_appState.context));
    CString strAddress = strBase + u"/client.do?method=help";
    ShellExecuteW(nullptr, nullptr, strAddress, nullptr, nullptr, SW_SHOWNORMAL);
}
