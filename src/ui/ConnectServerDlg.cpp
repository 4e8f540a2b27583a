/*
 * Collects the login and server settings, folding away the lower half of the dialog unless
 * advanced settings are shown. OnInitDialog fills the mode list, measures the full and folded
 * sizes, and applies the fold and the mode. For auto-login it may also press OK at once. OnOK
 * validates the input and writes it to g_appState and the ini file. Switching to the one-time
 * password clears its text and options, and switching back restores them from the saved copies.
 * The click and kill-focus handlers keep those copies current.
 */
#include "ui/ConnectServerDlg.h"

#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Settings.h"

namespace {
// The collapsed dialog keeps the upper half of its client area and this much
// more, enough for the advanced-settings check box.
const int kCollapsedExtra = 30;
const int kMaxPort = 65536;
const int kAuthModeDynamic = 1;
} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CConnectServerDlg, CDialog)
    ON_BN_CLICKED(IDC_ADVANCED, &CConnectServerDlg::OnAdvancedClicked)
    ON_BN_CLICKED(IDC_AUTO_LOGIN, &CConnectServerDlg::OnAutoLoginClicked)
    ON_BN_CLICKED(IDC_KEEP_PASSWORD, &CConnectServerDlg::OnKeepPasswordClicked)
    ON_CBN_SELCHANGE(IDC_AUTH_MODE, &CConnectServerDlg::OnAuthModeChanged)
    ON_EN_KILLFOCUS(IDC_PASSWORD, &CConnectServerDlg::OnPasswordKillFocus)
END_MESSAGE_MAP()
// clang-format on

CConnectServerDlg::CConnectServerDlg(LPCWSTR userName, LPCWSTR password, int keepPassword,
                                     int autoLogin, LPCWSTR server, int port, LPCWSTR context,
                                     int authMode, CWnd* parent)
    : CDialog(IDD, parent), m_strServer(server), m_nPort(port), m_bAdvancedShown(0),
      m_strUserName(userName), m_strPassword(password), m_strContext(context),
      m_bKeepPassword(keepPassword), m_bAutoLogin(autoLogin), m_bSavedKeepPassword(0),
      m_bSavedAutoLogin(0), m_nAuthMode(authMode), m_rcCollapsed{}, m_rcFull{} {}

CConnectServerDlg::~CConnectServerDlg() {}

// DDX_CBIndex needs the list already filled, which is why OnInitDialog repeats UpdateData(FALSE)
// after filling it. A port outside 0 to kMaxPort makes a reading exchange fail.
void CConnectServerDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SERVER, m_strServer);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDV_MinMaxInt(pDX, m_nPort, 0, kMaxPort);
    DDX_Check(pDX, IDC_ADVANCED, m_bAdvancedShown);
    DDX_Text(pDX, IDC_USERNAME, m_strUserName);
    DDX_Text(pDX, IDC_PASSWORD, m_strPassword);
    DDX_Text(pDX, IDC_CONTEXT, m_strContext);
    DDX_Check(pDX, IDC_KEEP_PASSWORD, m_bKeepPassword);
    DDX_Check(pDX, IDC_AUTO_LOGIN, m_bAutoLogin);
    DDX_CBIndex(pDX, IDC_AUTH_MODE, m_nAuthMode);
    DDX_Control(pDX, IDC_AUTH_MODE, m_comboAuthMode);
    DDX_Control(pDX, IDC_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_KEEP_PASSWORD, m_checkKeepPassword);
    DDX_Control(pDX, IDC_AUTO_LOGIN, m_checkAutoLogin);
}

BOOL CConnectServerDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // Index 0 is the system password and 1 the dynamic one, whatever the
    // list's sorting would make of the texts.
    CString text;
    text.LoadString(IDS_AUTH_SYSTEM);
    // InsertString at the current count appends without sorting, unlike AddString, so index 0 and
    // index 1 hold even though the list has CBS_SORT.
    m_comboAuthMode.InsertString(m_comboAuthMode.GetCount(), text);
    text.LoadString(IDS_AUTH_DYNAMIC);
    m_comboAuthMode.InsertString(m_comboAuthMode.GetCount(), text);

    GetClientRect(&m_rcFull);
    m_rcCollapsed = m_rcFull;
    // The fold keeps half the client height plus kCollapsedExtra, so a 300-pixel client area gives
    // a bottom of 150 + 30 = 180. Both rectangles must be set before OnAdvancedClicked, which
    // reads them.
    m_rcCollapsed.bottom = m_rcFull.bottom / 2 + kCollapsedExtra;
    ClientToScreen(&m_rcCollapsed);
    MoveWindow(&m_rcCollapsed);
    CenterWindow();

    // Without a config.ini the server settings are surely needed.
    m_bAdvancedShown = theApp.m_bConfigExisted ? 0 : 1;
    // The value goes into the box first because OnAdvancedClicked reads the box back with
    // UpdateData(TRUE) before choosing a height.
    UpdateData(FALSE);
    OnAdvancedClicked();

    // These copies are taken before the one-time branch below zeroes the options, so switching
    // back to the system password restores the stored choices.
    m_strSavedPassword = m_strPassword;
    m_bSavedAutoLogin = m_bAutoLogin != 0;
    m_bSavedKeepPassword = m_bKeepPassword != 0;

    if (m_nAuthMode == kAuthModeDynamic) {
        // A one-time password is shown as typed and never kept.
        m_editPassword.SetPasswordChar(0);
        m_editPassword.SetWindowText(u"");
        m_checkKeepPassword.EnableWindow(FALSE);
        m_checkKeepPassword.SetCheck(BST_UNCHECKED);
        m_bKeepPassword = 0;
        m_checkAutoLogin.EnableWindow(FALSE);
        m_checkAutoLogin.SetCheck(BST_UNCHECKED);
        m_bAutoLogin = 0;
    } else if (g_appState.autoLogin && theApp.m_bAutoLoginAllowed) {
        OnOK();
    }
    return TRUE;
}

void CConnectServerDlg::OnAdvancedClicked() {
    UpdateData(TRUE);
    // Both sizes come from client measurements and are given to the whole
    // window, frame included.
    int width = m_rcFull.right - m_rcFull.left;
    int height = m_bAdvancedShown == 1 ? m_rcFull.bottom - m_rcFull.top
                                       : m_rcCollapsed.bottom - m_rcCollapsed.top;
    // SWP_NOMOVE keeps the position while resizing, and CenterWindow then recentres the dialog for
    // the new height.
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    Invalidate();
    CenterWindow();
}

void CConnectServerDlg::OnAutoLoginClicked() {
    UpdateData(TRUE);
    // Logging in by itself needs the password kept.
    if (m_bAutoLogin && !m_bKeepPassword) {
        m_bKeepPassword = 1;
        UpdateData(FALSE);
    }
    // A later return from the one-time password restores this latest choice.
    m_bSavedAutoLogin = m_bAutoLogin != 0;
    m_bSavedKeepPassword = m_bKeepPassword != 0;
}

void CConnectServerDlg::OnKeepPasswordClicked() {
    UpdateData(TRUE);
    if (!m_bKeepPassword && m_bAutoLogin) {
        m_bAutoLogin = 0;
        UpdateData(FALSE);
    }
    m_bSavedAutoLogin = m_bAutoLogin != 0;
    m_bSavedKeepPassword = m_bKeepPassword != 0;
}

void CConnectServerDlg::OnAuthModeChanged() {
    // Only the controls change here; m_nAuthMode follows the list at the next UpdateData(TRUE), in
    // OnOK.
    if (m_comboAuthMode.GetCurSel() == kAuthModeDynamic) {
        m_editPassword.SetPasswordChar(0);
        m_editPassword.SetWindowText(u"");
        m_checkKeepPassword.EnableWindow(FALSE);
        m_checkKeepPassword.SetCheck(BST_UNCHECKED);
        m_checkAutoLogin.EnableWindow(FALSE);
        m_checkAutoLogin.SetCheck(BST_UNCHECKED);
    } else {
        m_editPassword.SetPasswordChar(u'*');
        // This restores what OnPasswordKillFocus last saved; a typed one-time password is
        // discarded.
        m_editPassword.SetWindowText(m_strSavedPassword);
        m_checkKeepPassword.EnableWindow(TRUE);
        m_checkKeepPassword.SetCheck(m_bSavedKeepPassword);
        m_checkAutoLogin.EnableWindow(TRUE);
        m_checkAutoLogin.SetCheck(m_bSavedAutoLogin);
    }
}

// Keeps the typed system password across a visit to the dynamic password.
void CConnectServerDlg::OnPasswordKillFocus() {
    // Saving only while index 0 is selected keeps a one-time password from overwriting the saved
    // system password.
    if (m_comboAuthMode.GetCurSel() == 0)
        m_editPassword.GetWindowText(m_strSavedPassword);
}

void CConnectServerDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_nPort < 0 || m_nPort > kMaxPort)
        return;
    // The password may be empty; only the user name and the server are required.
    if (m_strUserName.IsEmpty() || m_strServer.IsEmpty()) {
        CString text, caption;
        text.LoadString(IDS_EMPTY_FIELDS);
        caption.LoadString(IDS_LOGIN_FAILED);
        MessageBoxW(m_hWnd, text, caption, MB_OK);
        return;
    }

    CIniFile& ini = theApp.m_iniFile;
    g_appState.userName = m_strUserName;
    ini.WriteString(INI_SECTION_LOGIN, u"USERNAME", m_strUserName);
    g_appState.server = m_strServer;
    ini.WriteString(INI_SECTION_SERVER, u"SERVER", m_strServer);
    g_appState.port = m_nPort;
    ini.WriteInt(INI_SECTION_SERVER, u"PORT", m_nPort);
    g_appState.context = m_strContext;
    ini.WriteString(INI_SECTION_SERVER, u"CONTEXT", m_strContext);
    g_appState.authMode = m_nAuthMode;
    ini.WriteInt(INI_SECTION_LOGIN, u"AUTHMODE", m_nAuthMode);

    // In one-time mode the ini keeps its earlier keep-password, password and auto-login entries,
    // and g_appState.password is left unchanged.
    if (m_nAuthMode == kAuthModeDynamic) {
        // A one-time password is used once and never stored.
        g_appState.dynamicPassword = m_strPassword;
    } else {
        g_appState.password = m_strPassword;
        g_appState.keepPassword = m_bKeepPassword;
        if (m_bKeepPassword) {
            ini.WriteInt(INI_SECTION_LOGIN, u"KEEPPASSWORD", 1);
            ini.WriteString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD",
                            m_crypt.Encrypt(m_strPassword, CCrypt::kPasswordKey));
        } else {
            ini.WriteInt(INI_SECTION_LOGIN, u"KEEPPASSWORD", 0);
            ini.WriteString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD", u"");
        }
        g_appState.autoLogin = m_bAutoLogin;
        ini.WriteInt(INI_SECTION_LOGIN, u"AUTOLOGIN", m_bAutoLogin ? 1 : 0);
    }

    ini.Save();
    EndDialog(IDOK);
}
