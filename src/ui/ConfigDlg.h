// The settings dialog: start with the computer (acting on the registry at
// once), quit on close, the check interval, the sound, and for the system
// password the auto-login and keep-password options. OK applies them, saves
// config.ini and restarts the check timer; Cancel changes nothing more.
#pragma once

#include "afx/Afx.h"
#include "config/Crypt.h"
#include "res/resource.h"

class CConfigDlg : public CDialog {
public:
    enum { IDD = IDD_CONFIG };

    explicit CConfigDlg(CWnd* parent = nullptr);
    ~CConfigDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnAutoStartClicked();
    afx_msg void OnAutoLoginClicked();
    afx_msg void OnKeepPasswordClicked();

    DECLARE_MESSAGE_MAP()

private:
    int m_bKeepPassword;
    int m_bAutoLogin;
    int m_nInterval;
    int m_bSound;
    int m_bQuitOnClose;
    int m_bAutoStart;
    CCrypt m_crypt;
};
