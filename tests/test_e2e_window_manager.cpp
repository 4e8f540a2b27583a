// The main window under a real window manager (openbox), which frames
// windows with a title bar and borders: the whole framed window stands in
// the bottom-right corner of the work area, 240 by 480; the window
// manager's close and minimise hide it completely (withdrawn, so no task-bar
// entry) while a tray shows the program's icon, or end the program when
// quitting on close is set; without a tray they minimise it to the task bar.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/TrayHost.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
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

std::string WindowId(const std::string& title) {
    std::stringstream ids(RunCommand("xdotool search --name '.' 2>/dev/null"));
    std::string id;
    while (std::getline(ids, id))
        if (RunCommand("xdotool getwindowname " + id + " 2>/dev/null") == title + "\n")
            return id;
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
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        for (const char* tool : {"openbox", "wmctrl", "xprop"})
            ASSERT_FALSE(RunCommand(std::string("command -v ") + tool).empty())
                << tool << " is missing (scripts/deps.sh installs it)";
        // A window manager that ran before leaves its root properties behind:
        // only the new one's count as it managing the screen.
        for (const char* property : {"_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK"})
            RunCommand(std::string("xprop -root -remove ") + property + " 2>/dev/null");
        m_wm = fork();
        if (m_wm == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Managing the screen: the work area is published.
        bool managing = false;
        for (int i = 0; i < 100 && !managing; ++i) {
            std::this_thread::sleep_for(50ms);
            managing =
                RunCommand("xprop -root _NET_WORKAREA 2>/dev/null").find("=") != std::string::npos;
        }
        ASSERT_TRUE(managing) << "openbox did not start";
        ASSERT_TRUE(m_server.ok()) << m_server.error();
        InstallClient(m_folder);
    }
    void TearDown() override {
        if (m_wm > 0) {
            kill(m_wm, SIGTERM);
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

TEST_F(WindowManagerTest, TheFramedWindowParksInTheCornerOfTheWorkArea) {
    WriteConfig(false);
    ClientProcess client(m_folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    std::string id = WindowId(kMainTitle);
    ASSERT_FALSE(id.empty());
    std::vector<long> corner = CornerOfWorkArea();
    ASSERT_EQ(corner.size(), 4u);
    EXPECT_EQ(FramedRect(id, corner), corner) << "left, top, right, bottom of the framed window";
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
