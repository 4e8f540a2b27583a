// The application object: start-up, shutdown and the About command.
#pragma once

#include "afx/Afx.h"
#include "app/AppState.h"
#include "config/Crypt.h"
#include "config/IniFile.h"

struct IHelperBroker;
class CPinewickProxyImpl;
class CConnectServerDlg;

class CTallowbirdApp : public CWinApp {
public:
    CTallowbirdApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Number of running processes of this program, this one included.
    int IsAnotherInstanceRunning();
    // Tray operations. The icon record m_trayIcon is filled by AddTrayIcon;
    // a null text leaves the tooltip as it was.
    int AddTrayIcon(HWND hWnd, UINT nIconId, LPCWSTR lpszText);
    BOOL UpdateTrayIcon(UINT nIconId, LPCWSTR lpszText);
    void StopBlinkTimer();
    static void CALLBACK OnBlinkTimer(HWND hWnd, UINT nMsg, UINT_PTR nIDEvent, DWORD dwTime);
    // Where the desktop has no notification area, desktop notifications say
    // what the tray icon would: new messages found (while the icon would
    // blink or show a count), going offline (once), and nothing once a check
    // finds no new messages or a tray appears.
    void NotifyWithoutTray(int nCount, int nStatus);
    void ShowNotification(LPCWSTR lpszTitle, LPCWSTR lpszText);
    void WithdrawNotification();
    // The helper broker: hands it a new helper object unless one is handed
    // over already, and takes it back.
    HRESULT ConnectBroker();
    void DisconnectBroker();

    CIniFile m_iniFile;
    CCrypt m_crypt;
    NOTIFYICONDATAW m_trayIcon;
    CSingleDocTemplate* m_pDocTemplate;
    IHelperBroker* m_pBroker;
    CPinewickProxyImpl* m_pHelper;
    int m_bAutoLoginAllowed;
    int m_bConfigExisted;
    CString m_strLoginValue;
    int m_nLoginValue;

    afx_msg void OnAppAbout();

protected:
    DECLARE_MESSAGE_MAP()

private:
    static void CALLBACK OnBlinkHalfTimer(HWND hWnd, UINT nMsg, UINT_PTR nIDEvent, DWORD dwTime);
    void SetTrayIcon(UINT nIconId, LPCWSTR lpszText);
    HRESULT InitializeComSecurity();
    // The second half of a blink tick, while it waits: 0 = none.
    UINT_PTR m_nBlinkHalfTimerId = 0;
    // A desktop notification is shown, and it says the client is offline.
    bool m_bNotificationShown = false;
    bool m_bOfflineNotified = false;

    // The login loop: the dialog of the login that succeeded with a session
    // token, still alive; null when start-up ends.
    CConnectServerDlg* RunLoginLoop();
};

extern CTallowbirdApp theApp;
