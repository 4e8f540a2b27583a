/*
 * Edits the program's options and, on OK, copies them into the shared record g_appState and the
 * ini file. The constructor seeds the members from g_appState and the registry, DoDataExchange
 * moves them to and from the controls and validates the interval, and OnInitDialog disables the
 * password options in one-time-password mode. The autostart box acts on the registry as soon as it
 * is clicked, so Cancel does not undo it. The other two click handlers keep auto-login from being
 * on without a kept password.
 */
#include "ui/ConfigDlg.h"

#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Registry.h"
#include "config/Settings.h"
#include "protocol/MessageCheck.h"
#include "ui/Pages.h"

namespace {
const int kMinInterval = 1;
const int kMaxInterval = 10;
const int kAuthModeSystem = 0;
const int kAuthModeDynamic = 1;
// On this platform the program's file is "pinewick".
const WCHAR kProgramFile[] = u"/pinewick";

void ShowRegistryMessage(HWND hWnd, UINT nTextId) {
    CString text, caption;
    text.LoadString(nTextId);
    caption.LoadString(AFX_IDS_APP_TITLE);
    MessageBoxW(hWnd, text, caption, MB_OK);
}
} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CConfigDlg, CDialog)
    ON_BN_CLICKED(IDOK, &CConfigDlg::OnOK)
    ON_BN_CLICKED(IDC_AUTOSTART, &CConfigDlg::OnAutoStartClicked)
    ON_BN_CLICKED(IDC_CFG_AUTO_LOGIN, &CConfigDlg::OnAutoLoginClicked)
    ON_BN_CLICKED(IDC_CFG_KEEP_PASSWORD, &CConfigDlg::OnKeepPasswordClicked)
END_MESSAGE_MAP()
// clang-format on

CConfigDlg::CConfigDlg(CWnd* parent)
    : CDialog(IDD, parent), m_bKeepPassword(g_appState.keepPassword),
      m_bAutoLogin(g_appState.autoLogin), m_nInterval(g_appState.checkIntervalMinutes),
      m_bSound(g_appState.soundOn), m_bQuitOnClose(g_appState.quitOnClose),
      m_bAutoStart(IsAutoStartRegistered()) {}

CConfigDlg::~CConfigDlg() {}

// On a reading exchange, an interval outside 1 to 10 makes UpdateData(TRUE) fail; the check boxes
// are exchanged before it and are already updated by then.
void CConfigDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_AUTOSTART, m_bAutoStart);
    DDX_Check(pDX, IDC_QUIT_ON_CLOSE, m_bQuitOnClose);
    DDX_Check(pDX, IDC_SOUND, m_bSound);
    DDX_Check(pDX, IDC_CFG_AUTO_LOGIN, m_bAutoLogin);
    DDX_Check(pDX, IDC_CFG_KEEP_PASSWORD, m_bKeepPassword);
    DDX_Text(pDX, IDC_INTERVAL, m_nInterval);
    DDV_MinMaxInt(pDX, m_nInterval, kMinInterval, kMaxInterval);
}

BOOL CConfigDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The members are zeroed and pushed back with UpdateData(FALSE) because the base class's first
    // exchange has already shown the saved values.
    if (g_appState.authMode == kAuthModeDynamic) {
        // A one-time password is neither kept nor used again.
        m_bAutoLogin = 0;
        m_bKeepPassword = 0;
        GetDlgItem(IDC_CFG_AUTO_LOGIN)->EnableWindow(FALSE);
        GetDlgItem(IDC_CFG_KEEP_PASSWORD)->EnableWindow(FALSE);
        UpdateData(FALSE);
    }
    return TRUE;
}

// The Run key under HKEY_LOCAL_MACHINE is opened or created before the box is read, and once open
// it is closed on every path below.
void CConfigDlg::OnAutoStartClicked() {
    HKEY hKey = nullptr;
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, g_szRunKey, &hKey) != ERROR_SUCCESS) {
        ShowRegistryMessage(m_hWnd, IDS_REG_OPEN_FAILED);
        return;
    }
    UpdateData(TRUE);
    if (m_bAutoStart) {
        // The quoted path, so that a folder with spaces (or quotes) starts as
        // well. It is written whole: a command cut short would start nothing.
        CString strCommand = QuoteCommandArgument(GetModuleDirectory() + kProgramFile);
        // The byte size includes the terminating null: a 20-character command gives (20 + 1) * 2 =
        // 42 bytes.
        DWORD cbData = static_cast<DWORD>((strCommand.GetLength() + 1) * sizeof(WCHAR));
        if (RegSetValueExW(hKey, g_szRunValueName, 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(strCommand.GetString()),
                           cbData) != ERROR_SUCCESS)
            ShowRegistryMessage(m_hWnd, IDS_REG_WRITE_FAILED);
    } else if (IsAutoStartRegistered() &&
               RegDeleteValueW(hKey, g_szRunValueName) != ERROR_SUCCESS) {
        ShowRegistryMessage(m_hWnd, IDS_REG_DELETE_FAILED);
    }
    RegCloseKey(hKey);
}

// Auto-login needs a kept password, so checking it checks keep-password too; OnKeepPasswordClicked
// keeps the same rule from the other side.
void CConfigDlg::OnAutoLoginClicked() {
    UpdateData(TRUE);
    if (m_bAutoLogin && !m_bKeepPassword) {
        m_bKeepPassword = 1;
        UpdateData(FALSE);
    }
}

void CConfigDlg::OnKeepPasswordClicked() {
    UpdateData(TRUE);
    if (!m_bKeepPassword && m_bAutoLogin) {
        m_bAutoLogin = 0;
        UpdateData(FALSE);
    }
}

void CConfigDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    if (m_nInterval < kMinInterval || m_nInterval > kMaxInterval)
        return;

    CIniFile& ini = theApp.m_iniFile;
    g_appState.checkIntervalMinutes = m_nInterval;
    ini.WriteInt(INI_SECTION_PROGRAM, u"INTERVAL", m_nInterval);
    g_appState.startWithWindows = m_bAutoStart ? 1 : 0;
    ini.WriteInt(INI_SECTION_PROGRAM, u"WINDOWSTART", m_bAutoStart ? 1 : 0);
    g_appState.quitOnClose = m_bQuitOnClose ? 1 : 0;
    ini.WriteInt(INI_SECTION_PROGRAM, u"REALQUIT", m_bQuitOnClose ? 1 : 0);
    g_appState.soundOn = m_bSound ? 1 : 0;
    ini.WriteInt(INI_SECTION_PROGRAM, u"SOUND", m_bSound ? 1 : 0);

    // In one-time-password mode the disabled boxes are not written, and the ini keeps its earlier
    // keep-password and auto-login values.
    if (g_appState.authMode == kAuthModeSystem) {
        g_appState.keepPassword = m_bKeepPassword ? 1 : 0;
        ini.WriteInt(INI_SECTION_LOGIN, u"KEEPPASSWORD", m_bKeepPassword ? 1 : 0);
        // The password kept is g_appState.password, from the last login, encrypted with
        // CCrypt::kPasswordKey; turning the option off blanks the stored copy.
        if (m_bKeepPassword)
            ini.WriteString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD",
                            m_crypt.Encrypt(g_appState.password, CCrypt::kPasswordKey));
        else
            ini.WriteString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD", u"");
        g_appState.autoLogin = m_bAutoLogin ? 1 : 0;
        ini.WriteInt(INI_SECTION_LOGIN, u"AUTOLOGIN", m_bAutoLogin ? 1 : 0);
    }

    // This comes after checkIntervalMinutes is set, so the restarted timer uses the new interval.
    // The file is saved once, after all the writes.
    StartCheckTimer();
    ini.Save();
    EndDialog(IDOK);
}
