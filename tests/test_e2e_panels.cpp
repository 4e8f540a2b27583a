// The tray menu on real panels that speak StatusNotifierItem (xfce4-panel's
// notification area, lxqt-panel's status notifier): they show the menu an
// item publishes, at the icon, instead of asking the program to pop one up.
// The real client under each panel on the virtual X server, on a private
// session bus, the panel started before the client and after it: a right
// click on its icon shows 关于 and 退出, 关于 opens the About box and 退出
// ends the client, which logs out first.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <glob.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kAboutTitle = "关于松鸣";

// Right-clicks the icon and waits for the menu the panel opens.
std::optional<ScreenWindow> OpenMenu(std::pair<int, int> icon) {
    std::set<std::string> before = VisibleWindows();
    ClickOnScreen(icon.first, icon.second, 3);
    std::optional<ScreenWindow> menu;
    PollUntil(
        [&] {
            for (const std::string& id : VisibleWindows())
                if (!before.count(id))
                    if (auto w = WindowGeometry(id); w && w->height > 30 && w->height < 200)
                        menu = w;
            return menu.has_value();
        },
        5s);
    return menu;
}

std::string ShotsFolder() {
    const char* folder = std::getenv("PINEWICK_SHOTS");
    return folder != nullptr ? folder : "";
}

class PanelTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "needs a private session bus (run under dbus-run-session)";
        InstallClient(folder);
        ASSERT_TRUE(server.ok()) << server.error();
        WriteAutoLoginConfig(folder, server.port());
    }
    // Starts the panel along the top of the screen (so the client's window in
    // the bottom-right corner leaves its icon free); its top and height.
    std::pair<int, int> StartPanel(std::vector<std::unique_ptr<DesktopProcess>>& children) {
        const std::string& panel = GetParam();
        const std::string config = folder.file("panel-config");
        std::filesystem::create_directories(config);
        if (panel == "xfce4-panel") {
            const std::string channel = config + "/xfce4/xfconf/xfce-perchannel-xml";
            std::filesystem::create_directories(channel);
            WriteFile(channel + "/xfce4-panel.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)");
            glob_t found{};
            std::string xfconfd;
            if (glob("/usr/lib/*/xfce4/xfconf/xfconfd", 0, nullptr, &found) == 0)
                xfconfd = found.gl_pathv[0];
            globfree(&found);
            children.push_back(std::make_unique<DesktopProcess>(
                std::vector<std::string>{xfconfd},
                std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config}},
                folder.file("xfconfd.log")));
            EXPECT_TRUE(PollUntil([] { return SessionNameHasOwner("org.xfce.Xfconf"); }, 10s));
            children.push_back(std::make_unique<DesktopProcess>(
                std::vector<std::string>{"xfce4-panel", "--disable-wm-check"},
                std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config}},
                folder.file("panel.log")));
        } else {
            std::filesystem::create_directories(config + "/lxqt");
            WriteFile(config + "/lxqt/panel.conf", "[General]\n__userfile__=true\n\n[panel1]\n"
                                                   "plugins=statusnotifier\nposition=Top\n"
                                                   "panelSize=32\n\n[statusnotifier]\n"
                                                   "type=statusnotifier\n");
            children.push_back(std::make_unique<DesktopProcess>(
                std::vector<std::string>{"lxqt-panel"},
                std::map<std::string, std::string>{{"XDG_CONFIG_HOME", config},
                                                   {"XDG_CONFIG_DIRS", "/etc/xdg:/usr/share"}},
                folder.file("panel.log")));
        }
        EXPECT_TRUE(
            PollUntil([] { return SessionNameHasOwner("org.kde.StatusNotifierWatcher"); }, 15s))
            << ReadBytes(folder.file("panel.log"));
        return {0, 32};
    }
    // The icon on the panel's strip (top, height); a right click shows the
    // panel's menu of it, whose 关于 (first item) opens the About box and
    // whose 退出 (last item) ends the client, which logs out.
    void CheckMenu(ClientProcess& client, std::pair<int, int> strip, const std::string& shot) {
        std::optional<std::pair<int, int>> icon;
        ASSERT_TRUE(PollUntil(
            [&] { return (icon = FindClientIcon(0, strip.first, 1280, strip.second)).has_value(); },
            15s))
            << "the icon is not on the panel";

        std::optional<ScreenWindow> menu = OpenMenu(*icon);
        ASSERT_TRUE(menu) << "no menu opened on a right click";
        Shoot(shot, *menu);
        ClickOnScreen(menu->centerX(), menu->y + 12);
        ASSERT_TRUE(client.waitFor("dialog", kAboutTitle, 10s))
            << "关于 did not open the About box";
        ASSERT_TRUE(ClientProcess::pressKeys(kAboutTitle, {"Return"}));

        menu = OpenMenu(*icon);
        ASSERT_TRUE(menu) << "no menu opened on a second right click";
        ClickOnScreen(menu->centerX(), menu->y + menu->height - 12);
        EXPECT_EQ(client.waitExit(15s), 0);
        EXPECT_TRUE(server.waitForRequests(
            [](const std::vector<RecordedRequest>& requests) {
                for (const RecordedRequest& r : requests)
                    if (r.param("method") == std::optional<std::string>("logout"))
                        return true;
                return false;
            },
            10s))
            << "no logout";
    }
    void Shoot(const std::string& name, const ScreenWindow& menu) {
        if (ShotsFolder().empty())
            return;
        RunCommand("import -silent -window root -crop 420x260+" +
                   std::to_string(std::max(0, menu.x - 200)) + "+0 '" + ShotsFolder() + "/" +
                   GetParam() + "-" + name + ".png' 2>/dev/null");
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ClientFolder folder;
    DemoServer server{{"--initial-messages", "2", "--first-message-seconds", "3600"}};
};

TEST_P(PanelTest, TheIconsMenuComesFromThePanelAndItsItemsWork) {
    if (RunCommand("command -v " + GetParam()).empty())
        GTEST_SKIP() << GetParam() << " is not installed";
    std::vector<std::unique_ptr<DesktopProcess>> children;
    const std::pair<int, int> strip = StartPanel(children);
    if (HasFailure())
        return;
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    CheckMenu(client, strip, "menu");
}

// Qt settles the kind of its tray icons at the program's first question
// about the tray: without a StatusNotifierItem host then, its icons are
// XEmbed icons, which a StatusNotifierItem-only panel (lxqt-panel) cannot
// show and a panel of both kinds (xfce4-panel) shows with the program's own
// menu wherever the pointer was last seen. A panel started after the client
// shows the client's icon as a StatusNotifierItem with its menu at the icon,
// and the client takes it for its tray: the notification it showed for want
// of one is withdrawn.
TEST_P(PanelTest, APanelStartedAfterTheClientShowsTheIconAndItsMenu) {
    if (RunCommand("command -v " + GetParam()).empty() || RunCommand("command -v dunst").empty())
        GTEST_SKIP() << GetParam() << " or dunst is not installed";
    DesktopProcess daemon({"dunst"}, {}, folder.file("dunst.log"));
    ASSERT_TRUE(
        PollUntil([] { return SessionNameHasOwner("org.freedesktop.Notifications"); }, 10s));
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(client.waitFor("notification", "show"));

    std::vector<std::unique_ptr<DesktopProcess>> children;
    const std::pair<int, int> strip = StartPanel(children);
    if (HasFailure())
        return;
    EXPECT_TRUE(client.waitFor("tray", "kind status-notifier", 15s));
    EXPECT_TRUE(client.waitFor("notification", "close", 10s))
        << "the notification stayed although the panel shows the icon";
    CheckMenu(client, strip, "late-menu");
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelTest, ::testing::Values("xfce4-panel", "lxqt-panel"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
