// The settings dialog with real widgets, a real config.ini and a registry in
// temporary folders: the interval's checks, the coupled login options, the
// dynamic-password mode, exactly what OK writes, the check timer's new
// period, Cancel, and the start-with-the-desktop box acting at once.
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Registry.h"
#include "config/Settings.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "support/DialogDriver.h"
#include "support/TempDir.h"
#include "ui/ConfigDlg.h"
#include "ui/Pages.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>

using namespace pinewick::test;

namespace {

// "secret" scrambled with the password key.
const char kSecretScrambled[] = "EKIEJHAYGFGF";

// Builds a config.ini text with CR LF line ends in three sections, and only the login fields vary.
// ENCRYPTPASSWORD holds kSecretScrambled when keep is nonzero and is empty otherwise. INTERVAL=3,
// REALQUIT=0 and SOUND=1 are the baseline the tests compare with after OK or Cancel.
std::string Filled(int authMode, int keep, int autoLogin) {
    return "[PINEWICK]\r\nINTERVAL=3\r\nWINDOWSTART=0\r\nREALQUIT=0\r\nSOUND=1\r\n"
           "[LOGININFO]\r\nUSERNAME=bob\r\nAUTHMODE=" +
           std::to_string(authMode) + "\r\nKEEPPASSWORD=" + std::to_string(keep) +
           "\r\nENCRYPTPASSWORD=" + (keep ? kSecretScrambled : "") +
           "\r\nAUTOLOGIN=" + std::to_string(autoLogin) +
           "\r\n[SERVERINFO]\r\nSERVER=10.0.0.5\r\nPORT=7890\r\nCONTEXT=oa\r\n";
}

QCheckBox* Box(QWidget* d, int id) { return ControlAs<QCheckBox>(d, id); }
QLineEdit* Interval(QWidget* d) { return ControlAs<QLineEdit>(d, IDC_INTERVAL); }
// Toggles the box with a real mouse press 6 pixels from its left edge at half its height, so the
// box's click handling runs as it would for a user; setChecked changes the state without emitting
// clicked.
void Tick(QWidget* d, int id) {
    QCheckBox* box = Box(d, id);
    ClickAt(box, QPoint(6, box->height() / 2));
}

// Keeps only the timers whose callback is OnCheckTimer, so the count and the period checked below
// ignore any other timer the program sets.
std::vector<platform::test::TimerInfo> CheckTimers() {
    std::vector<platform::test::TimerInfo> found;
    for (const auto& timer : platform::test::Timers())
        if (timer.proc == &OnCheckTimer)
            found.push_back(timer);
    return found;
}

class ConfigDialogTest : public ::testing::Test {
protected:
    // Each variable is overwritten (third argument 1), so nothing from the real environment
    // reaches the registry or autostart code before any test body runs.
    void SetUp() override {
        // The registry and the autostart folders, all temporary.
        setenv("PINEWICK_REGISTRY_USER", m_temp.file("user.reg").c_str(), 1);
        setenv("PINEWICK_REGISTRY_MACHINE", m_temp.file("machine.reg").c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_temp.file("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", m_temp.file("xdg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_temp.path().c_str(), 1);
    }
    void TearDown() override {
        // Clears an injected registry fault first, so a test that stops partway through a fault
        // case does not leave later tests failing on every registry call.
        platform::test::SetRegistryFault(0, ERROR_SUCCESS);
        // The timer is killed before the state is reset, because the reset drops its id.
        if (g_appState.checkTimerId != 0)
            KillTimer(nullptr, g_appState.checkTimerId);
        g_appState = AppState{};
        for (const char* name : {"PINEWICK_REGISTRY_USER", "PINEWICK_REGISTRY_MACHINE",
                                 "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR"})
            unsetenv(name);
    }

    // Order matters here. The file is written and loaded before LoadAppSettings reads it. An
    // earlier case's timer is killed before the state is reset. m_before is taken last, after
    // StartCheckTimer, so tests can assert the file is byte-identical when nothing should have
    // been saved. The run's password is set by hand. With interval 3 the timer starts at 180000
    // ms, as CancelChangesNothing checks.
    void StartWith(const std::string& content) {
        WriteBytes(m_path, content);
        theApp.m_iniFile.SetCodePage(CP_UTF8);
        ASSERT_TRUE(theApp.m_iniFile.Load(AfxFromUtf8(m_path)));
        if (g_appState.checkTimerId != 0) // a table's earlier case
            KillTimer(nullptr, g_appState.checkTimerId);
        g_appState = AppState{};
        LoadAppSettings(theApp.m_iniFile, theApp.m_crypt, g_appState);
        g_appState.password = u"secret";
        StartCheckTimer();
        m_before = File();
    }

    // A fresh CConfigDlg is built on each call, so each opening reads the state as it is at that
    // moment. The steps run while the dialog is shown, and the returned ModalRun tells whether it
    // was shown and which button ended it.
    ModalRun Open(const std::function<void(QDialog*)>& steps) {
        CConfigDlg dlg(nullptr);
        return RunModal([&] { return dlg.DoModal(); }, steps);
    }

    std::string File() const { return ReadBytes(m_path); }
    // Where the machine-wide autostart entry lands for this user.
    std::string AutostartEntry() const {
        // Root (effective uid 0) gets the entry under XDG_CONFIG_DIRS, which points at the xdg
        // folder. Every other user gets it under XDG_CONFIG_HOME, the config folder.
        return m_temp.file(geteuid() == 0 ? "xdg/autostart/pinewick.desktop"
                                          : "config/autostart/pinewick.desktop");
    }

    // Declared before m_path, which is built from it; members initialise in declaration order.
    TempDir m_temp{"pinewick-config"};
    std::string m_path = m_temp.file("config.ini"), m_before;
    // Records message boxes instead of showing them; tests read calls() and clear() it between
    // table cases.
    MessageBoxRecorder m_boxes;
};

} // namespace

// The dialog shows the run's state rather than the file. quitOnClose and soundOn are changed after
// loading, against REALQUIT=0 and SOUND=1 in the file, and the boxes follow the state. The steps
// close nothing themselves, yet the run is expected to end as Cancel.
TEST_F(ConfigDialogTest, OpensWithTheSettingsOfTheRun) {
    StartWith(Filled(0, 1, 1));
    g_appState.quitOnClose = 1;
    g_appState.soundOn = 0;
    ModalRun run = Open([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("参数配置"));
        // Unticked because the temporary registry holds no autostart entry.
        EXPECT_FALSE(Box(d, IDC_AUTOSTART)->isChecked());
        EXPECT_TRUE(Box(d, IDC_QUIT_ON_CLOSE)->isChecked());
        EXPECT_FALSE(Box(d, IDC_SOUND)->isChecked());
        EXPECT_TRUE(Box(d, IDC_CFG_AUTO_LOGIN)->isChecked());
        EXPECT_TRUE(Box(d, IDC_CFG_KEEP_PASSWORD)->isChecked());
        EXPECT_TRUE(Box(d, IDC_CFG_AUTO_LOGIN)->isEnabled());
        EXPECT_EQ(Interval(d)->text(), QStringLiteral("3"));
    });
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, IDCANCEL);
}

// Each case ticks Sound before OK. soundOn still being 1 and the file matching m_before therefore
// prove that the refusal comes before any option is applied. An empty field gets a message of its
// own.
TEST_F(ConfigDialogTest, AnIntervalOutsideOneToTenIsRefusedAndTheDialogStays) {
    struct Case {
        const char* text;
        const char16_t* message;
    } cases[] = {
        {"0", u"Please enter an integer between 1 and 10."},
        {"11", u"Please enter an integer between 1 and 10."},
        {"", u"Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StartWith(Filled(0, 1, 0));
        // Only this case's message box may count.
        m_boxes.clear();
        bool stayed = false;
        ModalRun run = Open([&](QDialog* d) {
            Interval(d)->setText(QString::fromLatin1(c.text));
            Tick(d, IDC_SOUND);
            Click(Control(d, IDOK));
            // Read inside the steps, because once the run returns the dialog is gone.
            stayed = d->isVisible();
            // Escape is what ends the dialog, hence the expected IDCANCEL.
            PressKey(d, Qt::Key_Escape);
        });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(run.result, IDCANCEL);
        ASSERT_EQ(m_boxes.calls().size(), 1u);
        EXPECT_EQ(m_boxes.calls()[0].text, c.message);
        EXPECT_EQ(File(), m_before);
        EXPECT_EQ(g_appState.checkIntervalMinutes, 3);
        EXPECT_EQ(g_appState.soundOn, 1);
    }
}

// The coupling is one-way. Ticking auto login ticks keep password, and unticking keep password
// unticks auto login. Ticking keep password again leaves auto login off.
TEST_F(ConfigDialogTest, AutoLoginTicksKeepPasswordAndUntickingKeepPasswordUnticksAutoLogin) {
    StartWith(Filled(0, 0, 0));
    Open([&](QDialog* d) {
        Tick(d, IDC_CFG_AUTO_LOGIN);
        EXPECT_TRUE(Box(d, IDC_CFG_AUTO_LOGIN)->isChecked());
        EXPECT_TRUE(Box(d, IDC_CFG_KEEP_PASSWORD)->isChecked());
        Tick(d, IDC_CFG_KEEP_PASSWORD);
        EXPECT_FALSE(Box(d, IDC_CFG_KEEP_PASSWORD)->isChecked());
        EXPECT_FALSE(Box(d, IDC_CFG_AUTO_LOGIN)->isChecked());
        Tick(d, IDC_CFG_KEEP_PASSWORD);
        EXPECT_TRUE(Box(d, IDC_CFG_KEEP_PASSWORD)->isChecked());
        EXPECT_FALSE(Box(d, IDC_CFG_AUTO_LOGIN)->isChecked());
    });
}

// In the file, only the interval and the three toggled options change; every other key keeps its
// value, its order and its CR LF ending. OK also replaces the check timer: exactly one remains, at
// 5 × 60000 = 300000 ms, and its id is the one held in g_appState.
TEST_F(ConfigDialogTest, OkWritesTheProgramOptionsAndTheLoginOptionsInOrderAndRestartsTheTimer) {
    StartWith(Filled(0, 1, 0));
    ModalRun run = Open([&](QDialog* d) {
        Retype(Interval(d), QStringLiteral("5"));
        Tick(d, IDC_QUIT_ON_CLOSE);
        Tick(d, IDC_SOUND);
        Tick(d, IDC_CFG_AUTO_LOGIN);
        Click(Control(d, IDOK));
    });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(File(),
              std::string("[PINEWICK]\r\nINTERVAL=5\r\nWINDOWSTART=0\r\nREALQUIT=1\r\nSOUND=0\r\n"
                          "[LOGININFO]\r\nUSERNAME=bob\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                          "ENCRYPTPASSWORD=") +
                  kSecretScrambled +
                  "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=10.0.0.5\r\nPORT=7890\r\n"
                  "CONTEXT=oa\r\n");
    EXPECT_EQ(g_appState.checkIntervalMinutes, 5);
    EXPECT_EQ(g_appState.quitOnClose, 1);
    EXPECT_EQ(g_appState.soundOn, 0);
    EXPECT_EQ(g_appState.autoLogin, 1);
    auto timers = CheckTimers();
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].elapseMs, 5u * 60000u);
    EXPECT_EQ(timers[0].id, g_appState.checkTimerId);
}

// With keep password off, the stored password is emptied and AUTOLOGIN drops to 0 through the
// coupling. The password for the current run is left untouched.
TEST_F(ConfigDialogTest, UntickingKeepPasswordStoresAnEmptyPasswordButKeepsItForTheRun) {
    StartWith(Filled(0, 1, 0));
    Open([&](QDialog* d) {
        Tick(d, IDC_CFG_KEEP_PASSWORD);
        Click(Control(d, IDOK));
    });
    std::string file = File();
    EXPECT_NE(file.find("\r\nKEEPPASSWORD=0\r\nENCRYPTPASSWORD=\r\nAUTOLOGIN=0\r\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(g_appState.keepPassword, 0);
    EXPECT_EQ(g_appState.password, u"secret");
}

// The file holds AUTHMODE=1 with KEEPPASSWORD=1 and AUTOLOGIN=1. The boxes open disabled and
// unticked. After OK the stored login values are still in the file, so in this mode OK leaves the
// login section as it was while it still saves other options, here Sound.
TEST_F(ConfigDialogTest, InDynamicModeTheLoginOptionsAreOffDisabledAndNotWritten) {
    // A stored dynamic mode with options that the file still holds.
    StartWith(Filled(1, 1, 1));
    // Both start true, so steps that never ran cannot pass the checks.
    bool enabled = true, checked = true;
    ModalRun run = Open([&](QDialog* d) {
        enabled =
            Box(d, IDC_CFG_AUTO_LOGIN)->isEnabled() || Box(d, IDC_CFG_KEEP_PASSWORD)->isEnabled();
        checked =
            Box(d, IDC_CFG_AUTO_LOGIN)->isChecked() || Box(d, IDC_CFG_KEEP_PASSWORD)->isChecked();
        Tick(d, IDC_SOUND);
        Click(Control(d, IDOK));
    });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(checked);
    std::string file = File();
    EXPECT_NE(file.find(std::string("\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=") + kSecretScrambled +
                        "\r\nAUTOLOGIN=1\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("SOUND=0"), std::string::npos);
}

// Edits to the interval, Sound and auto login are all dropped. The file, the state and the timer
// id stay as they were, and the one check timer still runs at 3 × 60000 ms.
TEST_F(ConfigDialogTest, CancelChangesNothing) {
    StartWith(Filled(0, 1, 0));
    UINT_PTR timer = g_appState.checkTimerId;
    ModalRun run = Open([&](QDialog* d) {
        Retype(Interval(d), QStringLiteral("7"));
        Tick(d, IDC_SOUND);
        Tick(d, IDC_CFG_AUTO_LOGIN);
        Click(Control(d, IDCANCEL));
    });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_EQ(File(), m_before);
    EXPECT_EQ(g_appState.checkIntervalMinutes, 3);
    EXPECT_EQ(g_appState.soundOn, 1);
    EXPECT_EQ(g_appState.autoLogin, 0);
    EXPECT_EQ(g_appState.checkTimerId, timer);
    ASSERT_EQ(CheckTimers().size(), 1u);
    EXPECT_EQ(CheckTimers()[0].elapseMs, 3u * 60000u);
}

// The autostart box acts on each click rather than on OK. After Cancel the desktop entry exists,
// the registry value is written and no message box appeared, while the file still has
// WINDOWSTART=0.
TEST_F(ConfigDialogTest, TheAutostartBoxActsAtOnceAndCancelKeepsWhatItDid) {
    StartWith(Filled(0, 1, 0));
    ModalRun run = Open([&](QDialog* d) {
        Tick(d, IDC_AUTOSTART);
        Click(Control(d, IDCANCEL));
    });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_TRUE(m_boxes.calls().empty());
    ASSERT_TRUE(std::filesystem::exists(AutostartEntry()));
    EXPECT_TRUE(IsAutoStartRegistered());
    // The registry holds the quoted command of this program's folder.
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_szRunKey, 0, KEY_READ, &hKey), ERROR_SUCCESS);
    WCHAR data[260] = {};
    // size goes in as the buffer's byte count and comes back as the byte count of the stored
    // value.
    DWORD size = sizeof data, type = 0;
    EXPECT_EQ(
        RegQueryValueExW(hKey, u"Pinewick", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
        ERROR_SUCCESS);
    RegCloseKey(hKey);
    CString expected = u"\"" + GetModuleDirectory() + u"/pinewick\"";
    EXPECT_EQ(CString(data), expected);
    // The stored value counts its UTF-16 units, including the terminating null, at two bytes each;
    // a 30-character command gives 62.
    EXPECT_EQ(size, static_cast<DWORD>((expected.GetLength() + 1) * 2));
    EXPECT_EQ(File(), m_before); // WINDOWSTART unchanged

    // The box opens ticked now; unticking removes the entry; OK mirrors it.
    Open([&](QDialog* d) {
        // Ticked on opening because the entry made above is found. Unticking removes both the
        // desktop entry and the registry value, and OK then writes WINDOWSTART=0.
        EXPECT_TRUE(Box(d, IDC_AUTOSTART)->isChecked());
        Tick(d, IDC_AUTOSTART);
        Click(Control(d, IDOK));
    });
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry()));
    EXPECT_FALSE(IsAutoStartRegistered());
    EXPECT_NE(File().find("WINDOWSTART=0"), std::string::npos);
    EXPECT_TRUE(m_boxes.calls().empty());

    // Unticking when there is no entry does nothing and says nothing.
    Open([&](QDialog* d) {
        // setChecked changes the box without the clicked handling. The Tick that follows is
        // therefore an untick with nothing registered, which must raise no message.
        Box(d, IDC_AUTOSTART)->setChecked(true);
        Tick(d, IDC_AUTOSTART);
    });
    EXPECT_TRUE(m_boxes.calls().empty());
}

// Each case injects a fault at one registry step with ERROR_ACCESS_DENIED. Open and write faults
// hit registering, so the box starts unticked. The delete fault needs an existing entry, which a
// clean opening makes first. Each case expects exactly one message with the Pinewick caption.
TEST_F(ConfigDialogTest, EachFailingRegistryStepShowsItsMessage) {
    struct Case {
        DWORD fault;
        bool entryFirst;
        const char16_t* message;
    } cases[] = {
        {platform::test::kRegistryFaultOpen, false, u"打开自动启动设置失败？"},
        {platform::test::kRegistryFaultWrite, false, u"写自动启动项失败？"},
        {platform::test::kRegistryFaultDelete, true,
         u"删除失败，自动启动项可能已经被其它工具删除！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        StartWith(Filled(0, 1, 0));
        // A first opening with no fault registers the entry; that dialog is left without pressing
        // OK.
        if (c.entryFirst)
            Open([&](QDialog* d) { Tick(d, IDC_AUTOSTART); });
        m_boxes.clear();
        platform::test::SetRegistryFault(c.fault, ERROR_ACCESS_DENIED);
        bool ticked = false;
        Open([&](QDialog* d) {
            Tick(d, IDC_AUTOSTART);
            ticked = Box(d, IDC_AUTOSTART)->isChecked();
        });
        // Cleared right after the dialog, so the checks and the next StartWith run without the
        // fault.
        platform::test::SetRegistryFault(0, ERROR_SUCCESS);
        ASSERT_EQ(m_boxes.calls().size(), 1u);
        EXPECT_EQ(m_boxes.calls()[0].text, c.message);
        EXPECT_EQ(m_boxes.calls()[0].caption, u"Pinewick");
        // The box keeps the state the user gave it.
        EXPECT_EQ(ticked, !c.entryFirst);
        // Removes the desktop entry so the next case starts without one.
        std::filesystem::remove(AutostartEntry());
    }
}
