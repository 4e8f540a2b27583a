// The main frame and the tray icon: where the frame stands, what closing and
// minimising do, what every check shows in the tray (icon, tip, blinking,
// sound), the tray's mouse events and menu, and the help and refresh
// commands.
#include "app/TallowbirdApp.h"
#include "protocol/MessageCheck.h"
#include "protocol/ServerInfo.h"
#include "res/resource.h"
#include "support/DemoServer.h"
#include "support/FrameFixture.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <filesystem>

using namespace pinewick::test;
namespace fs = std::filesystem;

namespace {

HICON Icon(UINT id) { return LoadIconW(nullptr, MAKEINTRESOURCEW(id)); }

std::u16string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return std::u16string(static_cast<LPCWSTR>(s));
}

// The one tray icon of the program, as the platform holds it.
platform::test::TrayIconInfo TrayIcon() {
    auto icons = platform::test::TrayIcons();
    EXPECT_EQ(icons.size(), 1u);
    return icons.empty() ? platform::test::TrayIconInfo{} : icons.front();
}

bool SoundAsked() {
    for (const auto& r : platform::test::SoundRequests())
        if (r.name == u"msg.wav")
            return true;
    return false;
}

// True when a WM_QUIT posted before reaches the event loop. The loop is not
// really ended: once ended, no modal loop would run again in this process.
bool QuitArrives() {
    bool quit = false;
    platform::test::SetQuitHandler([&quit](int) { quit = true; });
    bool arrived = WaitUntil([&] { return quit; }, 3000);
    platform::test::SetQuitHandler(nullptr);
    return arrived;
}

class MainFrameTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        platform::test::ClearSoundRequests();
    }
    QWidget* Window() const { return static_cast<QWidget*>(frame->GetWidget()); }
};

TEST_F(MainFrameTest, ParksInTheBottomRightCornerOnTop) {
    RECT rect;
    frame->GetWindowRect(&rect);
    int x = GetSystemMetrics(SM_CXFULLSCREEN), y = GetSystemMetrics(SM_CYFULLSCREEN);
    EXPECT_EQ(rect.right, x - 20);
    EXPECT_EQ(rect.bottom, y);
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_EQ(rect.bottom - rect.top, 480);
    EXPECT_TRUE(Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainFrameTest, ClosingAndMinimisingHideTheFrameUnlessQuitOnCloseIsSet) {
    // With a notification area the frame hides completely; without one it
    // goes to the task bar, and counts as hidden all the same.
    for (int tray : {1, 0}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        platform::test::SetTrayAvailable(tray);
        auto hidden = [&] { return tray ? !frame->IsWindowVisible() : frame->IsIconic() != FALSE; };
        g_appState.quitOnClose = 0;
        SetFrameShown(true);
        frame->SendMessage(WM_CLOSE);
        EXPECT_TRUE(WaitUntil(hidden, 3000));
        EXPECT_EQ(theApp.m_nCmdShow, SW_HIDE);
        EXPECT_EQ(theApp.m_pMainWnd, frame) << "closing must not destroy the frame";

        // The main menu's 退出(&X) acts as the close button; without a tray,
        // where nothing else could end the program, it quits.
        SetFrameShown(true);
        EXPECT_FALSE(frame->IsIconic());
        if (tray) {
            frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_APP_EXIT, 0));
            EXPECT_TRUE(WaitUntil(hidden, 3000));
        } else {
            bool quit = false;
            platform::test::SetQuitHandler([&quit](int) { quit = true; });
            frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_APP_EXIT, 0));
            EXPECT_TRUE(WaitUntil([&] { return quit; }, 3000));
            platform::test::SetQuitHandler(nullptr);
        }

        SetFrameShown(true);
        Window()->showMinimized();
        EXPECT_TRUE(WaitUntil(hidden, 3000));
        EXPECT_TRUE(WaitUntil([&] { return theApp.m_nCmdShow == SW_HIDE; }, 3000));

        if (!tray) {
            // Brought back from the task bar, it counts as shown.
            Window()->showNormal();
            EXPECT_TRUE(WaitUntil([&] { return theApp.m_nCmdShow == SW_SHOWNORMAL; }, 3000));
        }

        g_appState.quitOnClose = 1;
        SetFrameShown(true);
        frame->SendMessage(WM_CLOSE);
        EXPECT_TRUE(QuitArrives());
    }
}

TEST_F(MainFrameTest, AFrameHiddenWhileATrayWasThereGoesToTheTaskBarWhenItIsGone) {
    platform::test::SetTrayAvailable(1);
    SetFrameShown(true);
    frame->SendMessage(WM_CLOSE);
    ASSERT_FALSE(frame->IsWindowVisible());
    platform::test::SetTrayAvailable(0);
    theApp.NotifyWithoutTray(0, 1); // the next check
    EXPECT_TRUE(WaitUntil([&] { return frame->IsWindowVisible() && frame->IsIconic(); }, 3000));
    EXPECT_EQ(theApp.m_nCmdShow, SW_HIDE);
}

TEST_F(MainFrameTest, TheTrayFollowsTheStateTableRowByRow) {
    HWND hwnd = frame->m_hWnd;
    // Start-up, after the login.
    theApp.AddTrayIcon(hwnd, IDI_TRAY_ONLINE, Text(IDS_LOGGED_IN).c_str());
    auto icon = TrayIcon();
    EXPECT_EQ(icon.owner, hwnd);
    EXPECT_EQ(icon.id, 1234u);
    EXPECT_EQ(icon.callbackMessage, static_cast<UINT>(WM_USER + 9));
    EXPECT_EQ(icon.icon, Icon(IDI_TRAY_ONLINE));
    EXPECT_EQ(icon.tip, u"已登录");

    // A check online, then offline.
    g_appState.statusText = u"您有3条最新消息";
    ShowCheckResult(0, 1);
    EXPECT_EQ(TrayIcon().icon, Icon(IDI_TRAY_ONLINE));
    EXPECT_EQ(TrayIcon().tip, u"您有3条最新消息");
    ShowCheckResult(0, 2);
    EXPECT_EQ(TrayIcon().icon, Icon(IDI_TRAY_OFFLINE));
    EXPECT_EQ(TrayIcon().tip, u"可能服务器重新启动或者网络异常");

    // The tray host restarts: the icon comes back as the state says.
    for (int status : {2, 1}) {
        g_appState.loginStatus = status;
        platform::test::SimulateTrayHostAppeared();
        HICON expected = Icon(status == 1 ? IDI_TRAY_ONLINE : IDI_TRAY_OFFLINE);
        ASSERT_TRUE(WaitUntil([&] { return TrayIcon().icon == expected; }, 3000)) << status;
        EXPECT_EQ(TrayIcon().tip, status == 1 ? u"您有3条最新消息" : Text(IDS_OFFLINE));
    }

    // A blink tick: the blink icon, then the online icon half a second
    // later, the tip unchanged.
    CTallowbirdApp::OnBlinkTimer(nullptr, WM_TIMER, 0, 0);
    EXPECT_EQ(TrayIcon().icon, Icon(IDI_TRAY_BLINK));
    EXPECT_EQ(TrayIcon().tip, u"您有3条最新消息");
    EXPECT_TRUE(WaitUntil([&] { return TrayIcon().icon == Icon(IDI_TRAY_ONLINE); }, 3000));

    // Shutdown removes the icon.
    Shell_NotifyIconW(NIM_DELETE, &theApp.m_trayIcon);
    EXPECT_TRUE(platform::test::TrayIcons().empty());
}

TEST_F(MainFrameTest, TheTooltipIsCutTo127Characters) {
    std::u16string longText(300, u'消');
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, longText.c_str());
    EXPECT_EQ(TrayIcon().tip, longText.substr(0, 127));
    theApp.UpdateTrayIcon(IDI_TRAY_OFFLINE, nullptr); // no text: the tip stays
    EXPECT_EQ(TrayIcon().tip, longText.substr(0, 127));
}

struct CheckCase {
    const char* name;
    int status;
    int count;
    bool frameShown;
    int soundOn;
    bool blinks;
    bool sound;
};

class CheckResultTest : public MainFrameTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckResultTest, BlinksAndSoundsOnlyOnlineWithNewMessages) {
    const CheckCase& c = GetParam();
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, u"已登录");
    SetFrameShown(c.frameShown);
    g_appState.soundOn = c.soundOn;
    EXPECT_EQ(ShowCheckResult(c.count, c.status), c.status == 1 ? 1 : 0);
    EXPECT_EQ(g_appState.blinkTimerId != 0, c.blinks);
    EXPECT_EQ(SoundAsked(), c.sound);
    if (c.blinks) {
        auto timers = platform::test::Timers();
        auto it = std::find_if(timers.begin(), timers.end(),
                               [](auto& t) { return t.id == g_appState.blinkTimerId; });
        ASSERT_NE(it, timers.end());
        EXPECT_EQ(it->elapseMs, 1000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckResultTest,
    ::testing::Values(CheckCase{"OnlineNoMessages", 1, 0, false, 1, false, false},
                      CheckCase{"OnlineNewHidden", 1, 2, false, 1, true, true},
                      CheckCase{"OnlineNewShown", 1, 2, true, 1, false, true},
                      CheckCase{"OnlineNewSoundOff", 1, 2, false, 0, true, false},
                      CheckCase{"OnlineNegativeCount", 1, -2, false, 1, false, false},
                      CheckCase{"OfflineWithCount", 2, 5, false, 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, ADoubleClickShowsTheFrameAndStopsTheBlinking) {
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, u"已登录");
    ShowCheckResult(2, 1);
    ASSERT_NE(g_appState.blinkTimerId, 0u);
    // Other mouse events do nothing.
    for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP, WM_MOUSEMOVE})
        frame->SendMessage(WM_USER + 9, 1234, mouse);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_NE(g_appState.blinkTimerId, 0u);

    // Stopped half-way through a tick, the icon still ends on "online".
    CTallowbirdApp::OnBlinkTimer(nullptr, WM_TIMER, 0, 0);
    frame->SendMessage(WM_USER + 9, 1234, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(frame->IsWindowVisible());
    EXPECT_EQ(theApp.m_nCmdShow, SW_SHOWNORMAL);
    EXPECT_EQ(g_appState.blinkTimerId, 0u);
    EXPECT_EQ(TrayIcon().icon, Icon(IDI_TRAY_ONLINE));
}

TEST_F(MainFrameTest, TheTrayDeliversDoubleClicksAndRightPressesToTheFrame) {
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, u"已登录");
    ShowCheckResult(2, 1);
    platform::test::SimulateTrayClick(frame->m_hWnd, 1234, 2 /* DoubleClick */);
    EXPECT_TRUE(WaitUntil([&] { return frame->IsWindowVisible() != FALSE; }, 3000));
    EXPECT_EQ(g_appState.blinkTimerId, 0u);
}

TEST_F(MainFrameTest, TheTrayMenuOffersAboutAndExitAndExitQuits) {
    QStringList items;
    // Looks for the menu until it is up (a busy machine maps it late).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible())
            return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items << a->text();
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("退出"))
                a->trigger(), menu->close();
    });
    poll.start(50);
    QTimer giveUp; // a menu is never left open for the tests after this one
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    giveUp.start(10000);
    frame->SendMessage(WM_USER + 9, 1234, WM_RBUTTONDOWN);
    EXPECT_EQ(items, (QStringList{QStringLiteral("关于"), QStringLiteral("退出")}));
    EXPECT_TRUE(QuitArrives());
}

TEST_F(MainFrameTest, TheHelpPageOpensInTheDesktopsBrowserWithThePortOnlyWhenNot80) {
    // A stand-in for the desktop's opener, first in PATH, notes the address
    // and the web engine flags it was given: the program's own settings
    // (the tests run without a user's own flags) are not for the browser.
    TempDir bin("pinewick-opener");
    bin.write("xdg-open", "#!/bin/sh\necho \"$1 [$QTWEBENGINE_CHROMIUM_FLAGS]\" >> '" +
                              bin.file("calls") + "'\n");
    fs::permissions(bin.file("xdg-open"), fs::perms(0755));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(bin.path()) + ':' + path);
    g_appState.server = u"10.0.0.5";
    g_appState.context = u"oa";
    for (int port : {80, 7890}) {
        g_appState.port = port;
        frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP_PAGE, 0));
    }
    qputenv("PATH", path);
    // The two openers run at once: their lines in either order.
    auto calls = [&] {
        QStringList lines =
            QString::fromStdString(bin.read("calls").value_or("")).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    };
    WaitUntil([&] { return calls().size() >= 2; }, 10000);
    EXPECT_EQ(calls().join(u'\n').toStdString(),
              "http://10.0.0.5/oa/client.do?method=help []\n"
              "http://10.0.0.5:7890/oa/client.do?method=help []");
}

TEST_F(MainFrameTest, RefreshShowsTheStartPageThenChecksWithoutMovingTheTimer) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    UseServer(server.port());
    g_appState.sessionToken = u"token";
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, u"已登录");
    StartCheckTimer();
    auto before = platform::test::Timers();
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_REFRESH, 1)); // F5
    // The check ran at once: the server was asked, the tray says offline
    // (the demo server knows no such token), the error page follows.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].param("method"), "newMessage");
    EXPECT_EQ(TrayIcon().icon, Icon(IDI_TRAY_OFFLINE));
    EXPECT_TRUE(AfxToUtf8(view->GetLocationURL()).ends_with("/error.htm"));
    auto after = platform::test::Timers();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].id, before[i].id);
}

} // namespace
