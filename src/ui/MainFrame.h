// The main frame: the small always-on-top window near the bottom-right
// corner that holds the portal view, and the owner of the tray icon's mouse
// events and the tray menu's commands.
#pragma once

#include "afx/Afx.h"

// The tray icon's callback message.
#define WM_TRAYNOTIFY (WM_USER + 9)
// Back on the network after a suspend or an outage.
#define WM_BACKONLINE (WM_USER + 10)

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI) override;
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus) override;
    afx_msg void OnSize(UINT nType, int cx, int cy) override;
    afx_msg void OnClose() override;
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBackOnline(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTrayExit();
    afx_msg void OnAppExit();
    afx_msg void OnTrayAbout();
    afx_msg void OnConfig();
    afx_msg void OnRefresh();
    afx_msg void OnHelpPage();
    DECLARE_MESSAGE_MAP()

private:
    void ShowFrame();
    void HideFrame();
};
