// The frame under weston's X server, a window manager that frames windows
// without saying how (no _NET_FRAME_EXTENTS) and offers no work area: the
// frame's title bar pushed the window's bottom 27 px below the screen. The
// frame now stays on the screen, at its size, in the bottom-right corner.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

TEST(WestonTest, TheFrameStaysOnTheScreenWithoutAWorkAreaOrToldFrame) {
    if (RunCommand("command -v weston").empty())
        GTEST_SKIP() << "weston is not installed";
    ClientFolder folder;
    InstallClient(folder);
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteAutoLoginConfig(folder, server.port());
    const std::string runtime = folder.file("runtime");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const std::string log = folder.file("weston.log");
    DesktopProcess weston({"weston", "--backend=headless-backend.so", "--xwayland", "--width=1280",
                           "--height=800", "--socket=pinewick-test"},
                          {{"XDG_RUNTIME_DIR", runtime}}, log);
    std::smatch found;
    std::string text;
    ASSERT_TRUE(PollUntil(
        [&] {
            text = ReadBytes(log);
            return std::regex_search(text, found, std::regex("listening on display (:[0-9]+)"));
        },
        15s))
        << text;
    const std::string display = found[1];

    ClientProcess client(folder, {}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    // The client area's place as the X server has it, once the window
    // manager has framed the window and the client has answered.
    auto place = [&]() -> std::optional<std::vector<int>> {
        // By the UTF-8 title, which xdotool's own name search may not read.
        std::string id;
        std::stringstream ids(RunCommand("DISPLAY=" + display +
                                         " xdotool search --onlyvisible --name '' 2>/dev/null"));
        for (std::string each; id.empty() && std::getline(ids, each);)
            if (RunCommand("DISPLAY=" + display + " xdotool getwindowname " + each +
                           " 2>/dev/null") == kMainTitle + "\n")
                id = each;
        if (id.empty())
            return std::nullopt;
        std::string info =
            RunCommand("DISPLAY=" + display + " xwininfo -id " + id + " 2>/dev/null");
        std::smatch m;
        std::vector<int> r;
        for (const char* key :
             {"Absolute upper-left X: +(-?[0-9]+)", "Absolute upper-left Y: +(-?[0-9]+)",
              "Width: +([0-9]+)", "Height: +([0-9]+)"}) {
            if (!std::regex_search(info, m, std::regex(key)))
                return std::nullopt;
            r.push_back(std::stoi(m[1]));
        }
        return r;
    };
    std::optional<std::vector<int>> r;
    ASSERT_TRUE(PollUntil([&] { return (r = place()).has_value(); }, 10s));
    std::this_thread::sleep_for(2500ms);
    r = place();
    ASSERT_TRUE(r);
    const int x = (*r)[0], y = (*r)[1], width = (*r)[2], height = (*r)[3];
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 480);
    EXPECT_LE(y + height, 800) << "the window's bottom is off the screen";
    EXPECT_GE(y + height, 800 - 80) << "the window left the bottom of the screen";
    EXPECT_LE(x + width, 1280);
    EXPECT_GE(x + width, 1280 - 80) << "the window left the right of the screen";
    EXPECT_TRUE(client.running());
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

} // namespace
