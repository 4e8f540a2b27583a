// The login dialog: password mode, user name and password, the keep-password
// and auto-login options, and in a lower half that folds away the server,
// port and application path. OK stores the values in the settings record
// and in config.ini.
#pragma once

#include "afx/Afx.h"
#include "config/Crypt.h"
#include "res/resource.h"

class CConnectServerDlg : public CDialog {
public:
    enum { IDD = IDD_CONNECT_SERVER };

    CConnectServerDlg(LPCWSTR userName, LPCWSTR password, int keepPassword, int autoLogin,
                      LPCWSTR server, int port, LPCWSTR context, int authMode,
                      CWnd* parent = nullptr);
    ~CConnectServerDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnAdvancedClicked();
    afx_msg void OnAutoLoginClicked();
    afx_msg void OnKeepPasswordClicked();
    afx_msg void OnAuthModeChanged();
    afx_msg void OnPasswordKillFocus();

    DECLARE_MESSAGE_MAP()

private:
    CCrypt m_crypt;
    CString m_strServer;
    int m_nPort;
    int m_bAdvancedShown;
    CString m_strUserName;
    CString m_strPassword;
    CString m_strContext;
    int m_bKeepPassword;
    int m_bAutoLogin;
    // The system-password state to restore when the user comes back from
    // the dynamic password.
    int m_bSavedKeepPassword;
    int m_bSavedAutoLogin;
    CString m_strSavedPassword;
    int m_nAuthMode; // the list's index: 0 system password, 1 dynamic password
    CComboBox m_comboAuthMode;
    CEdit m_editPassword;
    CButton m_checkKeepPassword;
    CButton m_checkAutoLogin;
    RECT m_rcCollapsed;
    RECT m_rcFull;
};
