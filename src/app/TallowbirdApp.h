// The application object: start-up, shutdown and the About command.
#pragma once

#include "afx/Afx.h"
#include "app/AppState.h"
#include "config/Crypt.h"
#include "config/IniFile.h"

struct IUnknown;
class CPinewickProxyImpl;

// The tray icon record the application owns.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
};

class CTallowbirdApp : public CWinApp {
public:
    CTallowbirdApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Number of running processes of this program, this one included.
    int IsAnotherInstanceRunning();
    // Tray operations.
    void StopBlinkTimer();

    CIniFile m_iniFile;
    CCrypt m_crypt;
    NOTIFYICONDATAW m_trayIcon;
    CSingleDocTemplate* m_pDocTemplate;
    IUnknown* m_pBroker;
    CPinewickProxyImpl* m_pHelper;
    int m_bAutoLoginAllowed;
    int m_bConfigExisted;
    CString m_strLoginValue;
    int m_nLoginValue;

    afx_msg void OnAppAbout();

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The login loop: TRUE once a login succeeded with a session token.
    BOOL RunLoginLoop();
};

extern CTallowbirdApp theApp;
