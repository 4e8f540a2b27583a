// The main window under a real window manager (openbox), which frames
// windows with a title bar and borders: the whole framed window stands in
// the bottom-right corner of the work area, 240 by 480; the window
// manager's close and minimise hide it completely (withdrawn, so no task-bar
// entry) while a tray shows the program's icon, or end the program when
// quitting on close is set; without a tray they minimise it to the task bar.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/TempDir.h"
#include "support/TrayHost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

std::vector<long> Numbers(const std::string& text) {
    std::vector<long> numbers;
    std::string token;
    for (char c : text + " ") {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            token += c;
        } else if (!token.empty()) {
            numbers.push_back(std::stol(token));
            token.clear();
        }
    }
    return numbers;
}

// The window of that title, once there is one (five seconds at most).
std::string WindowId(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(50ms);
        std::stringstream ids(RunCommand("xdotool search --name '.' 2>/dev/null"));
        std::string id;
        while (std::getline(ids, id))
            if (RunCommand("xdotool getwindowname " + id + " 2>/dev/null") == title + "\n")
                return id;
    }
    return {};
}

// "Normal", "Iconic" or "Withdrawn" (no state: never managed or given back).
std::string WindowState(const std::string& id) {
    std::string out = RunCommand("xprop -id " + id + " WM_STATE 2>/dev/null");
    for (const char* state : {"Normal", "Iconic", "Withdrawn"})
        if (out.find(std::string("window state: ") + state) != std::string::npos)
            return state;
    return "Withdrawn";
}

// Waits up to five seconds for the window to reach the state; the state it
// is in at the end.
std::string WaitForState(const std::string& id, const std::string& wanted) {
    std::string state;
    for (int i = 0; i < 100 && (state = WindowState(id)) != wanted; ++i)
        std::this_thread::sleep_for(50ms);
    return state;
}

class WindowManagerTest : public ::testing::Test {
protected:
    // The window manager's command line.
    virtual std::vector<std::string> Manager() const { return {"openbox", "--sm-disable"}; }
    // Whether it publishes a work area (tiling ones keep their bars to
    // themselves).
    virtual bool PublishesWorkArea() const { return true; }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        std::vector<std::string> manager = Manager();
        if (RunCommand("command -v " + manager.front()).empty())
            GTEST_SKIP() << manager.front() << " is not installed (scripts/deps.sh installs it)";
        for (const char* tool : {"wmctrl", "xprop", "xwininfo"})
            ASSERT_FALSE(RunCommand(std::string("command -v ") + tool).empty())
                << tool << " is missing (scripts/deps.sh installs it)";
        // A window manager that ran before leaves its root properties behind:
        // only the new one's count as it managing the screen.
        for (const char* property : {"_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK"})
            RunCommand(std::string("xprop -root -remove ") + property + " 2>/dev/null");
        m_wm = fork();
        if (m_wm == 0) {
            setpgid(0, 0); // ended with whatever it starts (a bus of its own)
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (std::string& arg : manager)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // Managing the screen: the work area (or the manager's check
        // window) is published.
        const std::string sign = PublishesWorkArea() ? "_NET_WORKAREA" : "_NET_SUPPORTING_WM_CHECK";
        bool managing = false;
        for (int i = 0; i < 100 && !managing; ++i) {
            std::this_thread::sleep_for(50ms);
            // "= numbers" or "# window id"
            managing = RunCommand("xprop -root " + sign + " 2>/dev/null").find_first_of("=#") !=
                       std::string::npos;
        }
        ASSERT_TRUE(managing) << manager.front() << " did not start";
        ASSERT_TRUE(m_server.ok()) << m_server.error();
        InstallClient(m_folder);
    }
    void TearDown() override {
        if (m_wm > 0) {
            kill(-m_wm, SIGTERM);
            waitpid(m_wm, nullptr, 0);
        }
    }
    void WriteConfig(bool quitOnClose) {
        m_folder.write("config.ini",
                       "[PINEWICK]\r\nREALQUIT=" + std::string(quitOnClose ? "1" : "0") +
                           "\r\n[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\n"
                           "ENCRYPTPASSWORD=" +
                           AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                           "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                           std::to_string(m_server.port()) + "\r\nCONTEXT=oa\r\n");
    }
    // The whole window's rectangle (frame included) as left, top, right,
    // bottom, once it is the expected one or after a few seconds.
    std::vector<long> FramedRect(const std::string& id, const std::vector<long>& expected) {
        std::vector<long> rect;
        for (int i = 0; i < 100 && rect != expected; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(50ms);
            auto extents =
                Numbers(RunCommand("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null"));
            // The client's place on the screen (xwininfo reckons with the
            // frame it sits in) and size.
            std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
            std::vector<long> geometry;
            for (const char* key :
                 {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
                size_t at = info.find(key);
                if (at != std::string::npos)
                    geometry.push_back(std::atol(info.c_str() + at + std::strlen(key)));
            }
            if (extents.size() == 4 && geometry.size() == 4)
                rect = {geometry[0] - extents[0], geometry[1] - extents[2],
                        geometry[0] + geometry[2] + extents[1],
                        geometry[1] + geometry[3] + extents[3]};
        }
        return rect;
    }
    // The place the window should have in the work area.
    static std::vector<long> CornerOfWorkArea() {
        auto area = Numbers(RunCommand("xprop -root _NET_WORKAREA"));
        if (area.size() < 4)
            return {};
        long right = area[0] + area[2] - 20, bottom = area[1] + area[3];
        return {right - 240, bottom - 480, right, bottom};
    }

    DemoServer m_server;
    ClientFolder m_folder;
    pid_t m_wm = -1;
};

// The same place under window managers that frame windows differently
// (openbox's thin frame, xfwm4's thick one, published only once the window
// is mapped).
class PlacementTest : public WindowManagerTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::vector<std::string> Manager() const override {
        if (GetParam() == "xfwm4")
            return {"dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"};
        return WindowManagerTest::Manager();
    }
};

TEST_P(PlacementTest, TheFramedWindowParksInTheCornerOfTheWorkArea) {
    WriteConfig(false);
    ClientProcess client(m_folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    std::string id = WindowId(kMainTitle);
    ASSERT_FALSE(id.empty());
    std::vector<long> corner = CornerOfWorkArea();
    ASSERT_EQ(corner.size(), 4u);
    EXPECT_EQ(FramedRect(id, corner), corner) << "left, top, right, bottom of the framed window";
}

// A panel that starts after the client narrows the work area: the frame,
// hidden and shown again, stands in the corner of the work area as it is
// then, with the same size.
TEST_P(PlacementTest, AFrameShownAgainFollowsAPanelThatStartedSince) {
    if (RunCommand("command -v tint2").empty())
        GTEST_SKIP() << "tint2 is not installed (scripts/deps.sh installs it)";
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    WriteConfig(false);
    ClientProcess client(m_folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    std::string id = WindowId(kMainTitle);
    ASSERT_FALSE(id.empty());
    std::vector<long> before = CornerOfWorkArea();
    ASSERT_EQ(FramedRect(id, before), before);
    auto icon = tray.waitForIcon();
    ASSERT_TRUE(icon);

    // A panel along the right edge, which reserves its width.
    m_folder.write("tint2rc", "panel_items = T\npanel_position = center right vertical\n"
                              "panel_size = 100% 60\nstrut_policy = follow_size\n");
    pid_t panel = fork();
    if (panel == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("tint2", "tint2", "-c", m_folder.file("tint2rc").c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::vector<long> after;
    for (int i = 0; i < 100 && (after = CornerOfWorkArea()) == before; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(after, before) << "the panel reserves no room";

    RunCommand("wmctrl -i -c " + id + " 2>/dev/null");
    EXPECT_EQ(WaitForState(id, "Withdrawn"), "Withdrawn");
    ClickOnScreen(icon->centerX(), icon->centerY(), 1, 2);
    EXPECT_EQ(WaitForState(id, "Normal"), "Normal");
    EXPECT_EQ(FramedRect(id, after), after) << "left, top, right, bottom of the framed window";
    kill(panel, SIGTERM);
    waitpid(panel, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Managers, PlacementTest, ::testing::Values("openbox", "xfwm4"),
                         [](const auto& info) { return info.param; });

// i3, a tiling window manager on X11, floats the fixed-size frame but keeps
// it where it likes and tells no work area: the client asks i3 over its
// socket (I3SOCK, as i3 gives the programs of its session), so the whole
// framed window stands in the corner of the screen above i3's bar.
class TilingTest : public WindowManagerTest {
protected:
    TilingTest() {
        m_config.write("i3.conf", "# i3 config file (v4)\nfont pango:WenQuanYi Micro Hei 9\n"
                                  "bar {\n  position bottom\n  status_command sleep 3600\n"
                                  "  tray_output primary\n}\n");
    }
    std::vector<std::string> Manager() const override {
        return {"i3", "-c", m_config.file("i3.conf")};
    }
    bool PublishesWorkArea() const override { return false; }
    TempDir m_config{"pinewick-i3"};
};

TEST_F(TilingTest, I3FloatsTheFrameInTheCornerAboveItsBar) {
    WriteConfig(false);
    std::string socket = RunCommand("i3 --get-socketpath 2>/dev/null");
    ASSERT_FALSE(socket.empty());
    socket.pop_back();
    // The workspace's usable area: the screen without the bar.
    std::vector<long> area;
    for (int i = 0; i < 100 && (area.size() < 4 || area[3] == 0); ++i) {
        std::this_thread::sleep_for(50ms);
        std::string workspaces = RunCommand("i3-msg -s " + socket + " -t get_workspaces");
        size_t rect = workspaces.find("\"rect\"");
        area =
            rect == std::string::npos ? std::vector<long>{} : Numbers(workspaces.substr(rect, 60));
    }
    ASSERT_GE(area.size(), 4u);
    const long right = 1280 - 20, bottom = area[1] + area[3];
    ClientProcess client(m_folder, {}, {{"I3SOCK", socket}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    std::string id = WindowId(kMainTitle);
    ASSERT_FALSE(id.empty());
    // The framed window's place, as i3 has it.
    std::vector<long> rect, expected = {right - 240, bottom - 480, right, bottom};
    for (int i = 0; i < 100 && rect != expected; ++i) {
        std::this_thread::sleep_for(50ms);
        std::string tree = RunCommand("i3-msg -s " + socket + " -t get_tree");
        size_t window = tree.find("\"window\":" + std::to_string(std::stol(id)));
        size_t floating = tree.rfind("\"type\":\"floating_con\"", window);
        size_t at =
            floating == std::string::npos ? std::string::npos : tree.find("\"rect\"", floating);
        auto numbers = at == std::string::npos ? std::vector<long>{} : Numbers(tree.substr(at, 60));
        if (numbers.size() >= 4)
            rect = {numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
    }
    EXPECT_EQ(rect, expected) << "left, top, right, bottom of the framed window";
    if (const char* shots = std::getenv("PINEWICK_SHOTS")) {
        std::this_thread::sleep_for(1s); // the icon docks in the bar's tray
        RunCommand("import -window root " + std::string(shots) + "/i3.png");
    }
}

// A second copy says why it does not start in a box that stands above the
// running copy's always-on-top frame, active, so the user can answer it.
// Dialogs have one size: the window manager offers no maximising for them
// (openbox reads the size hints: minimum = maximum), also once the program
// has resized one (the login dialog collapses its advanced settings).
TEST_F(WindowManagerTest, DialogsOfOneSizeOfferNoMaximising) {
    auto allowedActions = [](const std::string& title) {
        std::string id = WindowId(title), actions;
        for (int i = 0; i < 100 && actions.find("_NET_WM_ACTION_CLOSE") == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
            id = id.empty() ? WindowId(title) : id;
            actions = RunCommand("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS 2>/dev/null");
        }
        return actions;
    };
    {
        ClientProcess client(m_folder); // no config.ini: the login dialog
        ASSERT_TRUE(client.waitFor("dialog", "松鸣登录"));
        const std::string actions = allowedActions("松鸣登录");
        EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;
        EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
        client.terminate();
        client.waitExit();
    }
    WriteConfig(false);
    ClientProcess client(m_folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(ChooseInTheFirstMenu(kMainTitle, "c"));
    ASSERT_TRUE(client.waitFor("dialog", "参数配置"));
    std::string actions = allowedActions("参数配置");
    EXPECT_NE(actions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << actions;
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    ClientProcess::pressKeys("参数配置", {"Escape"});
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"alt+a"}));
    ASSERT_TRUE(client.waitFor("dialog", "关于松鸣"));
    actions = allowedActions("关于松鸣");
    EXPECT_EQ(actions.find("MAXIMIZE"), std::string::npos) << actions;
    ClientProcess::pressKeys("关于松鸣", {"Escape"});
}

TEST_F(WindowManagerTest, TheSecondCopysBoxStandsAboveTheRunningFrame) {
    WriteConfig(false);
    ClientProcess first(m_folder);
    ASSERT_TRUE(first.waitFor("window", kMainTitle));
    std::string frame = WindowId(kMainTitle);
    ASSERT_FALSE(frame.empty());
    ClientFolder other;
    InstallClient(other);
    ClientProcess second(other);
    ASSERT_TRUE(second.waitFor("msgbox", "运行失败"));
    std::string box = WindowId("运行失败");
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(WaitForState(box, "Normal"), "Normal");
    // Bottom to top, as the window manager stacks them.
    auto stackIndex = [](const std::string& id) {
        std::stringstream list(RunCommand("xprop -root _NET_CLIENT_LIST_STACKING"));
        std::vector<long> ids;
        for (std::string word; list >> word;)
            if (word.rfind("0x", 0) == 0)
                ids.push_back(std::stol(word, nullptr, 16));
        auto at = std::find(ids.begin(), ids.end(), std::stol(id));
        return at == ids.end() ? -1L : static_cast<long>(at - ids.begin());
    };
    long boxAt = -1;
    for (int i = 0; i < 40 && (boxAt = stackIndex(box)) <= stackIndex(frame); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(boxAt, stackIndex(frame)) << "the box stands above the frame";
    EXPECT_NE(RunCommand("xprop -id " + box + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    std::string active;
    for (int i = 0;
         i < 40 && (active = RunCommand("xdotool getactivewindow 2>/dev/null")) != box + "\n"; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(active, box + "\n") << "the box is the active window";
    // Its OK ends the second copy; the first goes on.
    RunCommand("xdotool key --window " + box + " Return");
    EXPECT_EQ(second.waitExit(10s), 0);
    EXPECT_TRUE(first.running());
}

TEST_F(WindowManagerTest, CloseAndMinimiseHideTheWindowCompletelyOrQuit) {
    // With a notification area: its icon is the way back.
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    struct Case {
        const char* name;
        bool quitOnClose;
        std::string command; // what the user does, {} standing for the window
        bool ends;
    };
    const std::vector<Case> cases = {
        {"close", false, "wmctrl -i -c {}", false},
        {"minimise", false, "xdotool windowminimize --sync {}", false},
        {"minimise-quit-on-close", true, "xdotool windowminimize --sync {}", false},
        {"close-quit-on-close", true, "wmctrl -i -c {}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteConfig(c.quitOnClose);
        ClientProcess client(m_folder);
        ASSERT_TRUE(client.waitFor("window", kMainTitle));
        std::string id = WindowId(kMainTitle);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(FramedRect(id, CornerOfWorkArea()), CornerOfWorkArea());
        std::string command = c.command;
        command.replace(command.find("{}"), 2, id);
        RunCommand(command + " 2>/dev/null");
        if (c.ends) {
            EXPECT_EQ(client.waitExit(10s), 0);
            continue;
        }
        EXPECT_EQ(WaitForState(id, "Withdrawn"), "Withdrawn")
            << "hidden completely, with no task-bar entry";
        EXPECT_TRUE(client.running());
        client.terminate();
        EXPECT_EQ(client.waitExit(), 0);
    }
}

// Without a notification area there would be no way back to a hidden window:
// close and minimise leave it minimised, with its task-bar entry, and the
// user brings it back from there; a tray that appears then takes over.
TEST_F(WindowManagerTest, WithoutATrayCloseAndMinimiseLeaveTheWindowInTheTaskBar) {
    for (const char* command : {"wmctrl -i -c {}", "xdotool windowminimize --sync {}"}) {
        SCOPED_TRACE(command);
        WriteConfig(false);
        ClientProcess client(m_folder);
        ASSERT_TRUE(client.waitFor("window", kMainTitle));
        std::string id = WindowId(kMainTitle);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(FramedRect(id, CornerOfWorkArea()), CornerOfWorkArea());
        std::string action = command;
        action.replace(action.find("{}"), 2, id);
        RunCommand(action + " 2>/dev/null");
        EXPECT_EQ(WaitForState(id, "Iconic"), "Iconic") << "minimised, with its task-bar entry";
        // Back from the task bar, and hidden again as often as the user likes.
        RunCommand("wmctrl -i -a " + id + " 2>/dev/null");
        EXPECT_EQ(WaitForState(id, "Normal"), "Normal") << "brought back from the task bar";
        RunCommand(action + " 2>/dev/null");
        EXPECT_EQ(WaitForState(id, "Iconic"), "Iconic") << "minimised once more";
        // A panel with a tray starts: the window is hidden as described.
        TrayHost tray;
        ASSERT_TRUE(tray.ok()) << tray.error();
        EXPECT_TRUE(tray.waitForIcon());
        EXPECT_EQ(WaitForState(id, "Withdrawn"), "Withdrawn")
            << "hidden completely once a tray is there";
        EXPECT_TRUE(client.running());
        client.terminate();
        EXPECT_EQ(client.waitExit(), 0);
    }
}

} // namespace
