// The client in a Wayland session: under sway (a tiling compositor), both as
// a native Wayland client and through the session's X server, the 240x480
// frame floats at its size instead of being tiled over the screen; closing
// it leaves the client running (a compositor neither reports nor always
// follows a minimise, which must not make the client ask again and again
// until the compositor drops it) and only the end logs out. Where no display
// can be used at all, the client says so and ends with an error, without a
// crash.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/SwaySession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kMainTitle = "协同松鸣";

int Logouts(const DemoServer& server) {
    int n = 0;
    for (const RecordedRequest& r : server.requests())
        n += r.param("method") == std::optional<std::string>("logout");
    return n;
}

class SwayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v sway").empty())
            GTEST_SKIP() << "sway is not installed (scripts/deps.sh installs it)";
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run sway as nobody (it refuses root)";
        // Another user may be given, so that these runs stay apart from
        // the clients of a suite run as nobody at the same time.
        const char* user = std::getenv("PINEWICK_SWAY_USER");
        const passwd* pw = getpwnam(user != nullptr ? user : "nobody");
        const group* gr = user != nullptr ? getgrgid(pw ? pw->pw_gid : 0) : getgrnam("nogroup");
        ASSERT_TRUE(pw != nullptr && gr != nullptr && !UserSession::Setpriv().empty())
            << "needs setpriv, the user nobody and the group nogroup";
        m_sway = std::make_unique<SwaySession>(pw->pw_uid, gr->gr_gid);
        ASSERT_EQ(m_sway->error(), "");
        ASSERT_TRUE(m_server.ok()) << m_server.error();
        InstallClient(m_folder);
        m_folder.write("config.ini",
                       "[PINEWICK]\r\nREALQUIT=0\r\n[LOGININFO]\r\nUSERNAME=user01\r\n"
                       "KEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
                           AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                           "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                           std::to_string(m_server.port()) + "\r\nCONTEXT=oa\r\n");
        // The folder is the user's (the executable stays root's).
        fs::permissions(m_folder.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(m_folder.path())) {
            if (entry.path().filename() != "pinewick") {
                ASSERT_TRUE(m_sway->user().own(entry.path())) << m_sway->user().error();
            }
        }
        ASSERT_TRUE(m_sway->user().own(m_folder.path())) << m_sway->user().error();
    }

    // The client as the session's user; natively on Wayland (no X display
    // at all) or as the session starts it (both, where it prefers X11).
    std::unique_ptr<ClientProcess> Start(bool native) {
        std::vector<std::string> runner = m_sway->user().runner();
        std::map<std::string, std::string> env = m_sway->env();
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        env["QT_QPA_PLATFORM"] = ""; // the client's own choice
        if (native) {
            runner.insert(runner.end(), {"/usr/bin/env", "-u", "DISPLAY"});
            env["XDG_SESSION_TYPE"] = "wayland";
        }
        return std::make_unique<ClientProcess>(m_folder, std::vector<std::string>{}, env, runner);
    }

    // Waits for the frame in sway's tree to float at the size wanted (and,
    // if asked, in its place).
    std::optional<SwayWindow> FloatingFrame(std::function<bool(const SwayWindow&)> placed = {}) {
        std::optional<SwayWindow> frame;
        for (int i = 0; i < 100; ++i) {
            frame = m_sway->window(kMainTitle);
            if (frame && frame->floating && frame->clientWidth == 240 &&
                frame->clientHeight == 480 && (!placed || placed(*frame)))
                break;
            std::this_thread::sleep_for(50ms);
        }
        return frame;
    }

    DemoServer m_server;
    ClientFolder m_folder;
    std::unique_ptr<SwaySession> m_sway;
};

// sway floats the fixed-size frame but ignores where a window puts itself:
// the client asks sway over its socket, so the whole window, title bar
// included, stands 20 px from the right edge of the 1280x800 output, on its
// bottom edge.
TEST_F(SwayTest, TheFrameFloatsAtItsSizeInTheCornerNativelyAndThroughTheXServer) {
    auto inCorner = [](const SwayWindow& w) {
        return w.x == 1280 - 20 - 240 && w.y + w.height == 800;
    };
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native Wayland" : "X11 through XWayland");
        auto client = Start(native);
        ASSERT_TRUE(client->waitFor("window", kMainTitle));
        auto frame = FloatingFrame(inCorner);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->shell, native ? "xdg_shell" : "xwayland");
        EXPECT_TRUE(frame->floating) << "tiled over the screen";
        EXPECT_EQ(frame->clientWidth, 240);
        EXPECT_EQ(frame->clientHeight, 480);
        EXPECT_TRUE(inCorner(*frame)) << "left " << frame->x << ", top " << frame->y << ", "
                                      << frame->width << "x" << frame->height;
        EXPECT_LE(frame->x + frame->width, 1280 - 20 + 4) << "a border at most beyond the margin";
        if (const char* shots = std::getenv("PINEWICK_SHOTS"))
            m_sway->screenshot(std::string(shots) +
                               (native ? "/sway-native.png" : "/sway-xwayland.png"));
        client->terminate();
        EXPECT_EQ(client->waitExit(), 0);
    }
}

TEST_F(SwayTest, ClosingTheNativeFrameLeavesTheClientRunningUntilItEnds) {
    auto client = Start(true);
    ASSERT_TRUE(client->waitFor("window", kMainTitle));
    ASSERT_TRUE(FloatingFrame());
    for (int close = 0; close < 3; ++close) {
        m_sway->swaymsg("'[app_id=pinewick] kill'");
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(client->running()) << "ended by close " << close + 1;
    }
    EXPECT_EQ(Logouts(m_server), 0) << "a close does not log out";
    client->terminate();
    EXPECT_EQ(client->waitExit(), 0);
    EXPECT_TRUE(m_server.waitForRequests(
        [](const std::vector<RecordedRequest>& requests) {
            int n = 0;
            for (const RecordedRequest& r : requests)
                n += r.param("method") == std::optional<std::string>("logout");
            return n == 1;
        },
        5s))
        << "the end logs out once";
}

// No X server and no Wayland compositor to be had: an error on standard
// error and exit code 1, not an abort.
TEST(NoDisplayTest, TheClientSaysWhyAndEndsWithAnError) {
    ClientFolder folder;
    InstallClient(folder);
    const std::string output = folder.file("output.txt");
    ClientProcess client(folder, {},
                         {{"WAYLAND_DISPLAY", "no-such-wayland"},
                          {"XDG_RUNTIME_DIR", folder.path()},
                          {"XDG_SESSION_TYPE", "wayland"},
                          {"QT_QPA_PLATFORM", ""}},
                         {"/usr/bin/env", "-u", "DISPLAY"}, {.executable = {}, .output = output});
    EXPECT_EQ(client.waitExit(), 1);
    EXPECT_NE(ReadBytes(output).find("no display could be used"), std::string::npos)
        << ReadBytes(output);
}

} // namespace
