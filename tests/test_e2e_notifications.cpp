// Desktop notifications on real notification daemons (xfce4-notifyd, dunst),
// on a desktop without a tray under openbox: the client's notification shows
// the program's icon even though the program is not installed (it is sent as
// image data), and on xfce4-notifyd, which shows the default action as a
// button, that button (显示窗口) brings the minimised window back.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <glob.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

// Searches every multiarch library folder and takes the first match. The result is empty when the
// daemon is not installed.
std::string NotifydPath() {
    glob_t found{};
    std::string path;
    if (glob("/usr/lib/*/xfce4/notifyd/xfce4-notifyd", 0, nullptr, &found) == 0)
        path = found.gl_pathv[0];
    globfree(&found);
    return path;
}

// Both paths give an empty string for a missing daemon, which SetUp turns into a skip. The tr
// strips the newline that command -v prints.
std::string Daemon(const std::string& name) {
    return name == "xfce4-notifyd" ? NotifydPath()
                                   : RunCommand("command -v " + name + " | tr -d '\\n'");
}

// The journal gets a window line each time the main window is shown, so a count that rises means
// it was shown again.
int WindowsShown(const ClientProcess& client) {
    int n = 0;
    for (const JournalLine& line : client.journal())
        n += line.kind == "window" && line.a == kMainTitle;
    return n;
}

class NotificationDaemonTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "needs a private session bus (run under dbus-run-session)";
        if (Daemon(GetParam()).empty())
            GTEST_SKIP() << GetParam() << " is not installed";
        InstallClient(folder);
        // The server is a fixture member started before SetUp, so its start is checked here and
        // not in the test.
        ASSERT_TRUE(server.ok()) << server.error();
        WriteAutoLoginConfig(folder, server.port());
    }
    ClientFolder folder;
    DemoServer server{{"--initial-messages", "2", "--first-message-seconds", "3600"}};
};

TEST_P(NotificationDaemonTest, TheNotificationShowsTheIconAndItsActionShowsTheWindow) {
    DesktopProcess manager({"openbox", "--sm-disable"}, {}, folder.file("openbox.log"));
    DesktopProcess daemon({Daemon(GetParam())}, {}, folder.file("daemon.log"));
    // Until the daemon owns the notifications name on the session bus, the client's notification
    // would reach no one. The daemon's log explains a failure.
    ASSERT_TRUE(PollUntil([] { return SessionNameHasOwner("org.freedesktop.Notifications"); }, 10s))
        << ReadBytes(folder.file("daemon.log"));
    // Windows already on screen are recorded so that the notification can be told apart as a new
    // one.
    std::set<std::string> before = VisibleWindows();

    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(client.waitFor("notification", "show"));
    auto frame = ClientProcess::windowGeometry(kMainTitle);
    ASSERT_TRUE(frame);

    // The daemon's window: new, and not the client's frame.
    std::optional<ScreenWindow> note;
    // A candidate must be a new window between 100 and 600 pixels wide and 40 and 250 high, and
    // must not share the x position of the client's frame. The last match found wins.
    ASSERT_TRUE(PollUntil(
        [&] {
            for (const std::string& id : VisibleWindows())
                if (!before.count(id))
                    if (auto w = WindowGeometry(id); w && w->width >= 100 && w->height >= 40 &&
                                                     w->height < 250 && w->width < 600 &&
                                                     w->x != (*frame)[0])
                        note = w;
            return note.has_value();
        },
        10s))
        << "no notification on screen";
    // When PINEWICK_SHOTS names a folder, a screenshot of the notification with a 10 pixel margin
    // on each side is saved there under the daemon's name.
    if (const char* shots = std::getenv("PINEWICK_SHOTS"))
        RunCommand("import -silent -window root -crop " + std::to_string(note->width + 20) + "x" +
                   std::to_string(note->height + 20) + "+" + std::to_string(note->x - 10) + "+" +
                   std::to_string(note->y - 10) + " '" + shots + "/" + GetParam() + ".png'");
    EXPECT_TRUE(FindClientIcon(note->x, note->y, note->width, note->height))
        << "the notification at " << note->x << "," << note->y << " (" << note->width << "x"
        << note->height << ") shows no icon";

    if (GetParam() == "xfce4-notifyd") {
        // Minimised (no tray: it stays in the task bar), then the button.
        const int shown = WindowsShown(client);
        RunCommand("xdotool search --name '^" + kMainTitle + "$' windowminimize 2>/dev/null");
        // The window counts as minimised once no visible window with the exact title remains.
        ASSERT_TRUE(PollUntil(
            [&] {
                return RunCommand("xdotool search --onlyvisible --name '^" + kMainTitle +
                                  "$' 2>/dev/null")
                    .empty();
            },
            5s));
        ClickOnScreen(note->x + note->width - 58, note->y + note->height - 32);
        ASSERT_TRUE(client.waitFor("notification", "activated", 5s))
            << "the button did not invoke the action";
        EXPECT_TRUE(PollUntil([&] { return WindowsShown(client) > shown; }, 5s))
            << "the window was not shown again";
    }
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

// Parameter names may hold only letters, digits and underscores in gtest, so xfce4-notifyd becomes
// xfce4_notifyd.
INSTANTIATE_TEST_SUITE_P(Daemons, NotificationDaemonTest,
                         ::testing::Values("xfce4-notifyd", "dunst"), [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
