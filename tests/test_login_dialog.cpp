// The login dialog with real widgets and a real config.ini in a temporary
// folder: its layout, the password modes and options, the checks of OK, and
// exactly what OK writes.
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Settings.h"
#include "res/resource.h"
#include "support/DialogDriver.h"
#include "support/TempDir.h"
#include "ui/ConnectServerDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace pinewick::test;

namespace {

// "secret" scrambled with the password key.
const char kSecretScrambled[] = "EKIEJHAYGFGF";

std::string Filled(int authMode = 0, int keep = 1, int autoLogin = 0,
                   const std::string& user = "bob") {
    return "[PINEWICK]\r\nINTERVAL=5\r\n[LOGININFO]\r\nUSERNAME=" + user +
           "\r\nAUTHMODE=" + std::to_string(authMode) + "\r\nKEEPPASSWORD=" + std::to_string(keep) +
           "\r\nENCRYPTPASSWORD=" + kSecretScrambled +
           "\r\nAUTOLOGIN=" + std::to_string(autoLogin) +
           "\r\n[SERVERINFO]\r\nSERVER=10.0.0.5\r\nPORT=7890\r\nCONTEXT=oa\r\n";
}

// Typed lookups of the dialog's controls by resource id; each one goes through ControlAs with the
// widget class the control is expected to be.
QLineEdit* Edit(QWidget* d, int id) { return ControlAs<QLineEdit>(d, id); }
QCheckBox* Box(QWidget* d, int id) { return ControlAs<QCheckBox>(d, id); }
QComboBox* Mode(QWidget* d) { return ControlAs<QComboBox>(d, IDC_AUTH_MODE); }
// A click on the box's indicator.
void Tick(QWidget* d, int id) {
    QCheckBox* box = Box(d, id);
    // The click lands 6 pixels in from the left edge, at half the box's height, and goes through
    // ClickAt as a mouse click would, rather than through setChecked.
    ClickAt(box, QPoint(6, box->height() / 2));
}

// The frame the dialog's whole-window sizes reckon with, whatever the window
// manager draws.
QSize Frame(QWidget* d) { return d->property("afx.dialogFrame").toSize(); }

// The client size of dialog 130 as its template gives it.
QSize TemplateSize(QWidget* d) {
    // Converts the template's dialog units to pixels. The base width is the 52-letter advance
    // divided by 52, rounded to the nearest pixel by adding 26 first. For example, 364 px gives
    // (364 + 26) / 52 = 7, so a cx of 200 becomes 200 * 7 / 4 = 350 px, and cy scales by the font
    // height over 8.
    const AFX_DLGTEMPLATE* t = AfxFindDialog(IDD_CONNECT_SERVER);
    QFontMetrics fm(d->font());
    int baseX = (fm.horizontalAdvance(
                     QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) +
                 26) /
                52;
    return QSize(t->cx * baseX / 4, t->cy * fm.height() / 8);
}

// Each test gets its own temporary folder holding config.ini, and a recorder that keeps every
// message box the code under test asks for, so the tests can check its text, caption, type and
// owner.
class LoginDialogTest : public ::testing::Test {
protected:
    // Every test writes or reads config.ini inside this folder, so the test stops at once when the
    // folder has no path.
    void SetUp() override { ASSERT_FALSE(m_temp.path().empty()); }

    // Start-up's part: config.ini (absent when content is null) loaded into
    // the application's store and the settings record.
    void StartWith(const char* content) {
        // With a null content no file is written, so Load finds none and the dialog sees a first
        // run.
        if (content != nullptr)
            WriteBytes(m_path, content);
        // This flag is what makes the dialog open expanded with the default server, port and
        // context (first-run test) instead of collapsed.
        theApp.m_bConfigExisted = content != nullptr;
        // Auto-login is allowed again for every start, because one test turns it off part-way
        // through.
        theApp.m_bAutoLoginAllowed = 1;
        theApp.m_iniFile.SetCodePage(CP_UTF8);
        ASSERT_TRUE(theApp.m_iniFile.Load(AfxFromUtf8(m_path)));
        // The state is reset before loading, so values from an earlier loop case or test cannot
        // survive. LoadAppSettings then fills it from the store, and m_crypt turns ENCRYPTPASSWORD
        // back into the plain password that the dialog shows.
        g_appState = AppState{};
        LoadAppSettings(theApp.m_iniFile, theApp.m_crypt, g_appState);
        // The snapshot is taken after loading, so ExpectNothingChanged compares against the file
        // exactly as start-up left it.
        m_before = File();
    }
    void StartWith(const std::string& content) { StartWith(content.c_str()); }

    // The login dialog as start-up shows it, with the steps run inside it.
    ModalRun Open(const std::function<void(QDialog*)>& steps) {
        // The dialog lives on this stack frame and the lambda holds it by reference, so RunModal
        // must have finished with it before Open returns.
        CConnectServerDlg dlg(g_appState.userName, g_appState.password, g_appState.keepPassword,
                              g_appState.autoLogin, g_appState.server, g_appState.port,
                              g_appState.context, g_appState.authMode, nullptr);
        return RunModal([&] { return dlg.DoModal(); }, steps);
    }

    // Raw bytes, so CRLF line ends, key order and section order are all compared exactly.
    std::string File() const { return ReadBytes(m_path); }

    // Used after Cancel or a refused OK: the file bytes and every AppState field the dialog could
    // write must equal what they were before it opened.
    void ExpectNothingChanged(const AppState& state) {
        EXPECT_EQ(File(), m_before);
        EXPECT_EQ(g_appState.userName, state.userName);
        EXPECT_EQ(g_appState.password, state.password);
        EXPECT_EQ(g_appState.server, state.server);
        EXPECT_EQ(g_appState.port, state.port);
        EXPECT_EQ(g_appState.context, state.context);
        EXPECT_EQ(g_appState.authMode, state.authMode);
        EXPECT_EQ(g_appState.keepPassword, state.keepPassword);
        EXPECT_EQ(g_appState.autoLogin, state.autoLogin);
        EXPECT_EQ(g_appState.dynamicPassword, state.dynamicPassword);
    }

    // m_temp is declared before m_path so that it is built first; m_path's initialiser calls
    // m_temp.file.
    TempDir m_temp{"pinewick-login"};
    std::string m_path = m_temp.file("config.ini"), m_before;
    // The recorder lives as long as the fixture, so loops call clear() before each case.
    MessageBoxRecorder m_boxes;
};

} // namespace

TEST_F(LoginDialogTest, FirstRunOpensExpandedWithTheDefaultsAndFoldsBothWays) {
    StartWith(nullptr);
    QSize opened, collapsed, expanded, full, frame;
    bool serverHiddenWhenCollapsed = false, advancedVisibleWhenCollapsed = false;
    ModalRun run = Open([&](QDialog* d) {
        full = TemplateSize(d);
        frame = Frame(d);
        // The size is read before any tick, so it is the layout the dialog opened with.
        opened = d->size();
        EXPECT_TRUE(Box(d, IDC_ADVANCED)->isChecked());
        EXPECT_EQ(Edit(d, IDC_SERVER)->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(Edit(d, IDC_PORT)->text(), QStringLiteral("7890"));
        EXPECT_EQ(Edit(d, IDC_CONTEXT)->text(), QStringLiteral("oa"));
        EXPECT_EQ(Edit(d, IDC_USERNAME)->text(), QString());
        EXPECT_EQ(Edit(d, IDC_PASSWORD)->echoMode(), QLineEdit::Password);
        // ASSERT rather than EXPECT, so itemText(1) is never asked of a shorter list.
        ASSERT_EQ(Mode(d)->count(), 2);
        EXPECT_EQ(Mode(d)->itemText(0), QStringLiteral("系统密码"));
        EXPECT_EQ(Mode(d)->itemText(1), QStringLiteral("动态密码"));
        EXPECT_EQ(Mode(d)->currentIndex(), 0);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("松鸣登录"));

        Tick(d, IDC_ADVANCED);
        collapsed = d->size();
        // The server box is cut off by the shorter window rather than hidden: its top sits at or
        // below the window's bottom.
        serverHiddenWhenCollapsed = Edit(d, IDC_SERVER)->y() >= d->height();
        // The advanced box's middle stays inside the window, so the user can still click it to
        // expand again.
        advancedVisibleWhenCollapsed =
            Box(d, IDC_ADVANCED)->y() + Box(d, IDC_ADVANCED)->height() / 2 < d->height();
        Tick(d, IDC_ADVANCED);
        expanded = d->size();
        PressKey(d, Qt::Key_Escape);
    });
    EXPECT_EQ(run.result, IDCANCEL);
    EXPECT_FALSE(run.forcedClose);
    // Client measurements given back as whole-window sizes: the frame comes
    // off the client.
    EXPECT_EQ(opened, QSize(full.width() - frame.width(), full.height() - frame.height()));
    // Collapsed, the height is half the template height plus 30, less the frame. With a template
    // height of 300 and a frame height of 30 that is 300 / 2 + 30 - 30 = 150, and an odd 301 gives
    // the same, through integer division.
    EXPECT_EQ(collapsed,
              QSize(full.width() - frame.width(), full.height() / 2 + 30 - frame.height()));
    EXPECT_EQ(expanded, opened);
    EXPECT_TRUE(serverHiddenWhenCollapsed);
    EXPECT_TRUE(advancedVisibleWhenCollapsed);
}

TEST_F(LoginDialogTest, AnExistingConfigOpensCollapsed) {
    StartWith(Filled());
    QSize size, full, frame;
    ModalRun run = Open([&](QDialog* d) {
        size = d->size();
        full = TemplateSize(d);
        frame = Frame(d);
        EXPECT_FALSE(Box(d, IDC_ADVANCED)->isChecked());
        EXPECT_EQ(Edit(d, IDC_USERNAME)->text(), QStringLiteral("bob"));
        EXPECT_EQ(Edit(d, IDC_PASSWORD)->text(), QStringLiteral("secret"));
        EXPECT_TRUE(Box(d, IDC_KEEP_PASSWORD)->isChecked());
        EXPECT_FALSE(Box(d, IDC_AUTO_LOGIN)->isChecked());
    });
    EXPECT_TRUE(run.shown);
    // Only the height is checked; it matches the collapsed height of the first-run test.
    EXPECT_EQ(size.height(), full.height() / 2 + 30 - frame.height());
}

TEST_F(LoginDialogTest, DynamicModeEmptiesAndUnmasksAndGoingBackRestoresTheSystemPassword) {
    StartWith(Filled());
    // A copy taken before the dialog opens, for ExpectNothingChanged after Escape.
    AppState state = g_appState;
    ModalRun run = Open([&](QDialog* d) {
        QLineEdit* password = Edit(d, IDC_PASSWORD);
        // The retype needs the password box to hold focus; without it the rest of the steps would
        // prove nothing.
        ASSERT_TRUE(FocusOn(password));
        Retype(password, QStringLiteral("typed"));
        // Auto-login is turned on here, with keep-password already on from the file, so that the
        // return to system mode later must restore both ticks.
        Tick(d, IDC_AUTO_LOGIN);
        // Leaving the box keeps what was typed.
        Mode(d)->setFocus();
        // The focus change is delivered before the key press, so the password box's loss of focus
        // is handled first.
        ProcessEvents();
        // Down moves the selection from 0 to 1, the dynamic mode.
        PressKey(Mode(d), Qt::Key_Down);
        EXPECT_EQ(Mode(d)->currentIndex(), 1);
        EXPECT_EQ(password->text(), QString());
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
        for (int id : {IDC_KEEP_PASSWORD, IDC_AUTO_LOGIN}) {
            EXPECT_FALSE(Box(d, id)->isEnabled()) << id;
            EXPECT_FALSE(Box(d, id)->isChecked()) << id;
        }

        // A one-time code typed meanwhile is not taken for the system password.
        password->setFocus();
        ProcessEvents();
        // The box is empty in dynamic mode, so this text is only the one-time code.
        Type(password, QStringLiteral("654321"));
        Mode(d)->setFocus();
        ProcessEvents();
        PressKey(Mode(d), Qt::Key_Up);
        EXPECT_EQ(Mode(d)->currentIndex(), 0);
        // Back in system mode the box holds the text typed before the switch, neither the one-time
        // code nor the file's password.
        EXPECT_EQ(password->text(), QStringLiteral("typed"));
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        for (int id : {IDC_KEEP_PASSWORD, IDC_AUTO_LOGIN}) {
            EXPECT_TRUE(Box(d, id)->isEnabled()) << id;
            EXPECT_TRUE(Box(d, id)->isChecked()) << id;
        }
        PressKey(d, Qt::Key_Escape);
    });
    EXPECT_EQ(run.result, IDCANCEL);
    ExpectNothingChanged(state);
}

TEST_F(LoginDialogTest, AStoredDynamicModeOpensWithTheOptionsOffAndRestoresThemOnTheWayBack) {
    StartWith(Filled(1, 1, 0));
    ModalRun run = Open([&](QDialog* d) {
        // AUTHMODE=1 from the file selects the dynamic item on opening, with the same empty,
        // unmasked box and the options off.
        EXPECT_EQ(Mode(d)->currentIndex(), 1);
        EXPECT_EQ(Edit(d, IDC_PASSWORD)->text(), QString());
        EXPECT_EQ(Edit(d, IDC_PASSWORD)->echoMode(), QLineEdit::Normal);
        EXPECT_FALSE(Box(d, IDC_KEEP_PASSWORD)->isEnabled());
        EXPECT_FALSE(Box(d, IDC_KEEP_PASSWORD)->isChecked());
        // Up returns to system mode without any focus step; the stored password and the file's
        // KEEPPASSWORD=1 and AUTOLOGIN=0 come back.
        PressKey(Mode(d), Qt::Key_Up);
        EXPECT_EQ(Edit(d, IDC_PASSWORD)->text(), QStringLiteral("secret"));
        EXPECT_TRUE(Box(d, IDC_KEEP_PASSWORD)->isChecked());
        EXPECT_FALSE(Box(d, IDC_AUTO_LOGIN)->isChecked());
    });
    // The steps leave the dialog open, so only their having run is checked here.
    EXPECT_TRUE(run.stepsRan);
}

TEST_F(LoginDialogTest, AutoLoginTicksKeepPasswordAndUntickingKeepPasswordUnticksAutoLogin) {
    // The file starts with both options off, so every tick below starts from a known state.
    StartWith(Filled(0, 0, 0));
    Open([&](QDialog* d) {
        QCheckBox* keep = Box(d, IDC_KEEP_PASSWORD);
        QCheckBox* autoLogin = Box(d, IDC_AUTO_LOGIN);
        ASSERT_FALSE(keep->isChecked());
        Tick(d, IDC_AUTO_LOGIN);
        EXPECT_TRUE(autoLogin->isChecked());
        EXPECT_TRUE(keep->isChecked());
        Tick(d, IDC_KEEP_PASSWORD);
        EXPECT_FALSE(keep->isChecked());
        EXPECT_FALSE(autoLogin->isChecked());
        // Keep-password alone does not bring auto-login.
        Tick(d, IDC_KEEP_PASSWORD);
        EXPECT_TRUE(keep->isChecked());
        EXPECT_FALSE(autoLogin->isChecked());
        // Unticking auto-login leaves keep-password.
        Tick(d, IDC_AUTO_LOGIN);
        Tick(d, IDC_AUTO_LOGIN);
        EXPECT_TRUE(keep->isChecked());
        EXPECT_FALSE(autoLogin->isChecked());
    });
}

TEST_F(LoginDialogTest, AnEmptyUserNameOrServerIsRefusedAndTheDialogStays) {
    struct Case {
        int id;
    } cases[] = {{IDC_USERNAME}, {IDC_SERVER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The file is rewritten for each case, so the two cases do not share state.
        StartWith(Filled());
        AppState state = g_appState;
        m_boxes.clear();
        bool stayed = false;
        void* dialog = nullptr;
        ModalRun run = Open([&](QDialog* d) {
            // The pointer is kept so the box's owner can be compared with the dialog.
            dialog = d;
            // The server box can be cleared while collapsed; the widget exists even when cut off.
            Edit(d, c.id)->clear();
            Click(Control(d, IDOK));
            // Read right after the click: a refused OK must leave the dialog on screen.
            stayed = d->isVisible();
            PressKey(d, Qt::Key_Escape);
        });
        EXPECT_TRUE(stayed);
        EXPECT_EQ(run.result, IDCANCEL);
        ASSERT_EQ(m_boxes.calls().size(), 1u);
        EXPECT_EQ(m_boxes.calls()[0].text, u"用户名或服务器不能为空？");
        EXPECT_EQ(m_boxes.calls()[0].caption, u"登录失败");
        // A plain OK box, owned by the dialog.
        EXPECT_EQ(m_boxes.calls()[0].type, static_cast<unsigned>(MB_OK));
        EXPECT_EQ(m_boxes.calls()[0].owner, dialog);
        ExpectNothingChanged(state);
    }
}

// The accepted range includes 65536 (see the rewrite test). 65537 and -1 fall outside it, while
// "80a" and "" are not integers at all. This message carries the caption Pinewick, unlike the
// empty-field refusal.
TEST_F(LoginDialogTest, APortOutOfRangeOrNotANumberIsRefusedWithTheFrameworksMessage) {
    struct Case {
        const char* port;
        const char16_t* message;
    } cases[] = {
        {"65537", u"Please enter an integer between 0 and 65536."},
        {"-1", u"Please enter an integer between 0 and 65536."},
        {"80a", u"Please enter an integer."},
        {"", u"Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        StartWith(Filled());
        AppState state = g_appState;
        m_boxes.clear();
        bool stayed = false, portFocused = false;
        Open([&](QDialog* d) {
            // The dialog opens collapsed from a filled file, so it is expanded first to make the
            // port box visible for the focus check.
            Tick(d, IDC_ADVANCED);
            Edit(d, IDC_PORT)->setText(QString::fromLatin1(c.port));
            Click(Control(d, IDOK));
            stayed = d->isVisible();
            // After the refusal focus is back on the port box, so the user can correct it.
            portFocused = d->focusWidget() == Edit(d, IDC_PORT);
            PressKey(d, Qt::Key_Escape);
        });
        EXPECT_TRUE(stayed);
        EXPECT_TRUE(portFocused);
        ASSERT_EQ(m_boxes.calls().size(), 1u);
        EXPECT_EQ(m_boxes.calls()[0].text, c.message);
        EXPECT_EQ(m_boxes.calls()[0].caption, u"Pinewick");
        ExpectNothingChanged(state);
    }
}

// On a first run the file holds only the two sections the dialog writes. The keep-password tick
// turns the option on, the server box is edited without expanding, and CONTEXT keeps its default.
TEST_F(LoginDialogTest, OkInSystemModeOnAFirstRunWritesTheExpectedFile) {
    StartWith(nullptr);
    ModalRun run = Open([&](QDialog* d) {
        Retype(Edit(d, IDC_USERNAME), QStringLiteral("alice"));
        Retype(Edit(d, IDC_PASSWORD), QStringLiteral("secret"));
        Tick(d, IDC_KEEP_PASSWORD);
        Retype(Edit(d, IDC_SERVER), QStringLiteral("oa.example.com"));
        Retype(Edit(d, IDC_PORT), QStringLiteral("8080"));
        Click(Control(d, IDOK));
    });
    EXPECT_EQ(run.result, IDOK);
    // The scrambled value equals the constant used in Filled, so the same password always
    // scrambles the same way.
    EXPECT_EQ(File(),
              std::string("[LOGININFO]\r\nUSERNAME=alice\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                          "ENCRYPTPASSWORD=") +
                  kSecretScrambled +
                  "\r\nAUTOLOGIN=0\r\n[SERVERINFO]\r\nSERVER=oa.example.com\r\nPORT="
                  "8080\r\nCONTEXT=oa\r\n");
    // The state keeps the plain password alongside the scrambled one in the file.
    EXPECT_EQ(g_appState.userName, u"alice");
    EXPECT_EQ(g_appState.password, u"secret");
    EXPECT_EQ(g_appState.keepPassword, 1);
    EXPECT_EQ(g_appState.autoLogin, 0);
    EXPECT_EQ(g_appState.server, u"oa.example.com");
    EXPECT_EQ(g_appState.port, 8080);
    EXPECT_EQ(g_appState.context, u"oa");
    EXPECT_EQ(g_appState.authMode, 0);
}

TEST_F(LoginDialogTest, OkInSystemModeRewritesAFilledFile) {
    struct Case {
        const char* name;
        int tick; // the option box the user clicks
        const char* keep;
        const char* scrambled;
        const char* autoLogin;
    } cases[] = {
        {"keep-password unticked", IDC_KEEP_PASSWORD, "0", "", "0"},
        {"auto-login ticked", IDC_AUTO_LOGIN, "1", kSecretScrambled, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith(Filled());
        ModalRun run = Open([&](QDialog* d) {
            Retype(Edit(d, IDC_USERNAME), QStringLiteral("carol"));
            // The option box is ticked before expanding; the options stay reachable while
            // collapsed.
            Tick(d, c.tick);
            Tick(d, IDC_ADVANCED);
            // 65536 is the top of the accepted range and is written as given.
            Retype(Edit(d, IDC_PORT), QStringLiteral("65536"));
            Retype(Edit(d, IDC_CONTEXT), QStringLiteral("oa2"));
            // Return in the context box confirms the dialog as OK would.
            PressKey(Edit(d, IDC_CONTEXT), Qt::Key_Return);
        });
        EXPECT_EQ(run.result, IDOK);
        // The [PINEWICK] section, which the dialog does not write, survives the rewrite in its
        // place before [LOGININFO].
        EXPECT_EQ(File(),
                  std::string(
                      "[PINEWICK]\r\nINTERVAL=5\r\n[LOGININFO]\r\nUSERNAME=carol\r\nAUTHMODE=0\r\n"
                      "KEEPPASSWORD=") +
                      c.keep + "\r\nENCRYPTPASSWORD=" + c.scrambled +
                      "\r\nAUTOLOGIN=" + c.autoLogin +
                      "\r\n[SERVERINFO]\r\nSERVER=10.0.0.5\r\nPORT=65536\r\nCONTEXT=oa2\r\n");
        // c.keep[0] - '0' turns "0" or "1" into 0 or 1.
        EXPECT_EQ(g_appState.keepPassword, c.keep[0] - '0');
        EXPECT_EQ(g_appState.autoLogin, c.autoLogin[0] - '0');
        EXPECT_EQ(g_appState.password, u"secret"); // still known for this run
        EXPECT_EQ(g_appState.port, 65536);
    }
}

TEST_F(LoginDialogTest, OkInDynamicModeLeavesTheStoredPasswordAndOptionsAlone) {
    struct Case {
        const char* name;
        bool filled;
        std::string expected;
        const char16_t* password; // the system password afterwards
        int keep;
    } cases[] = {
        {"filled file", true, Filled(1, 1, 0, "alice"), u"secret", 1},
        {"first run", false,
         "[LOGININFO]\r\nUSERNAME=alice\r\nAUTHMODE=1\r\n"
         "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=7890\r\nCONTEXT=oa\r\n",
         u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.filled)
            StartWith(Filled(0, 1, 0));
        else
            StartWith(nullptr);
        ModalRun run = Open([&](QDialog* d) {
            Retype(Edit(d, IDC_USERNAME), QStringLiteral("alice"));
            Mode(d)->setFocus();
            PressKey(Mode(d), Qt::Key_Down);
            // The box is empty after the switch, so this is the one-time code that must end up in
            // dynamicPassword.
            Type(Edit(d, IDC_PASSWORD), QStringLiteral("123456"));
            Click(Control(d, IDOK));
        });
        EXPECT_EQ(run.result, IDOK);
        EXPECT_EQ(File(), c.expected);
        EXPECT_EQ(g_appState.authMode, 1);
        EXPECT_EQ(g_appState.dynamicPassword, u"123456");
        // The system password stays the file's one, or empty when there was no file.
        EXPECT_EQ(g_appState.password, c.password);
        EXPECT_EQ(g_appState.keepPassword, c.keep);
        EXPECT_EQ(g_appState.autoLogin, 0);
        // The file is removed so the next case's StartWith(nullptr) really is a first run.
        std::filesystem::remove(m_path);
    }
}

TEST_F(LoginDialogTest, AnUnknownStoredModeOpensWithNoSelectionAndIsStoredAsMinusOne) {
    // AUTHMODE=5 matches neither item of the list.
    StartWith(Filled(5, 1, 0));
    int selection = 0;
    bool optionsEnabled = false;
    ModalRun run = Open([&](QDialog* d) {
        selection = Mode(d)->currentIndex();
        optionsEnabled =
            Box(d, IDC_KEEP_PASSWORD)->isEnabled() && Box(d, IDC_AUTO_LOGIN)->isEnabled();
        Click(Control(d, IDOK));
    });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(selection, -1);
    // With no selection the options stay enabled, as in system mode.
    EXPECT_TRUE(optionsEnabled);
    std::string expected = Filled(0, 1, 0);
    // "AUTHMODE=0" is 10 characters long, so exactly that key and value are replaced.
    expected.replace(expected.find("AUTHMODE=0"), 10, "AUTHMODE=-1");
    EXPECT_EQ(File(), expected);
    EXPECT_EQ(g_appState.authMode, -1);
    // A mode of -1 is not the dynamic mode, so the stored password is kept.
    EXPECT_EQ(g_appState.password, u"secret");
}

TEST_F(LoginDialogTest, AutoLoginConfirmsWithoutShowingOnlyWhileAllowed) {
    // The file has KEEPPASSWORD=0 but AUTOLOGIN=1, which is why the rewrite below changes the
    // file.
    StartWith(Filled(0, 0, 1));
    ModalRun first = Open([](QDialog*) {});
    EXPECT_EQ(first.result, IDOK);
    EXPECT_FALSE(first.shown);
    EXPECT_TRUE(m_boxes.calls().empty());
    EXPECT_EQ(File(), Filled(0, 1, 1)); // auto-login implies keep-password
    EXPECT_EQ(g_appState.userName, u"bob");
    EXPECT_EQ(g_appState.password, u"secret");

    // After a failed login start-up no longer allows it: the dialog waits.
    theApp.m_bAutoLoginAllowed = 0;
    // No StartWith here: the dialog is built from the state the first OK left.
    ModalRun second = Open([](QDialog* d) { PressKey(d, Qt::Key_Escape); });
    EXPECT_TRUE(second.shown);
    EXPECT_EQ(second.result, IDCANCEL);
}

TEST_F(LoginDialogTest, AutoLoginWithAnEmptyUserNameComplainsAndWaits) {
    // The user name is empty, so the auto-login's own OK is refused and the dialog is shown
    // instead.
    StartWith(Filled(0, 1, 1, ""));
    ModalRun run = Open([](QDialog* d) { PressKey(d, Qt::Key_Escape); });
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, IDCANCEL);
    ASSERT_EQ(m_boxes.calls().size(), 1u);
    EXPECT_EQ(m_boxes.calls()[0].text, u"用户名或服务器不能为空？");
}

TEST_F(LoginDialogTest, AutoLoginIsNotTriedInDynamicMode) {
    // The options are on in the file, but the stored dynamic mode alone keeps the dialog waiting.
    StartWith(Filled(1, 1, 1));
    ModalRun run = Open([](QDialog* d) { PressKey(d, Qt::Key_Escape); });
    EXPECT_TRUE(run.shown);
    EXPECT_EQ(run.result, IDCANCEL);
}

TEST_F(LoginDialogTest, EscapeOrClosingChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> leave;
    } cases[] = {
        {"escape", [](QDialog* d) { PressKey(d, Qt::Key_Escape); }},
        {"close", [](QDialog* d) { d->close(); }},
        {"cancel button", [](QDialog* d) { Click(Control(d, IDCANCEL)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith(Filled());
        AppState state = g_appState;
        // A name, the auto-login tick and a mode change are made before leaving; none of them may
        // reach the file or the state.
        ModalRun run = Open([&](QDialog* d) {
            Retype(Edit(d, IDC_USERNAME), QStringLiteral("mallory"));
            Tick(d, IDC_AUTO_LOGIN);
            PressKey(Mode(d), Qt::Key_Down);
            c.leave(d);
        });
        EXPECT_EQ(run.result, IDCANCEL);
        EXPECT_FALSE(run.forcedClose);
        ExpectNothingChanged(state);
    }
}
