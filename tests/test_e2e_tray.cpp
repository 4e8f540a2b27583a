// The tray icon and the main window of the real executable, under the test's
// X server with trayer as the tray host, driven with the mouse and keys
// against the demo OA server: blinking and the double click that ends it, the
// icon's menu, hiding the window, a tray host that restarts or starts late,
// the offline icon, and local pages in a folder with an awkward name.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/TrayHost.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kAboutTitle = "关于松鸣";
const std::string kLoggedIn = "已登录";
const std::string kOffline = "可能服务器重新启动或者网络异常";

std::string NewMessages(int count) { return "您有" + std::to_string(count) + "条最新消息"; }

// What the icon shows on screen, told apart by its mean colour: the green
// bell (online, 156), the orange envelope (blink phase, 147), the grey bell
// struck through in red (offline, 157).
enum class Look { Online, Blink, Offline, Other };

const char* Name(Look look) {
    switch (look) {
    case Look::Online:
        return "online";
    case Look::Blink:
        return "blink";
    case Look::Offline:
        return "offline";
    default:
        return "other";
    }
}

Look LookOf(const ScreenWindow& icon) {
    std::optional<Color> c = MeanColor(icon);
    if (!c)
        return Look::Other;
    if (c->green > c->red + 25 && c->green > c->blue + 15)
        return Look::Online;
    if (c->red > c->green + 15 && c->green > c->blue + 40)
        return Look::Blink;
    if (c->red > c->green + 10 && std::abs(c->green - c->blue) < 15)
        return Look::Offline;
    return Look::Other;
}

bool WaitForVisible(const std::string& title, bool visible,
                    std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (ClientProcess::windowGeometry(title).has_value() == visible)
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

struct MenuItem {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
};

// The items of a pop-up menu from its journal line.
std::vector<MenuItem> MenuItems(const JournalLine& menu) {
    std::vector<MenuItem> items;
    std::stringstream texts(menu.a), places(menu.b);
    std::string text, place;
    while (std::getline(texts, text, '|') && std::getline(places, place, '|')) {
        MenuItem item{text};
        std::sscanf(place.c_str(), "%d,%d,%d,%d", &item.x, &item.y, &item.width, &item.height);
        items.push_back(item);
    }
    return items;
}

void Choose(const MenuItem& item) {
    ClickOnScreen(item.x + item.width / 2, item.y + item.height / 2);
}

// The local file a journaled file:// address names.
std::string LocalFile(const std::string& url) {
    return QUrl(QString::fromStdString(url)).toLocalFile().toStdString();
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }

    // Automatic login of user01 to the server, with extra [PINEWICK] keys.
    static void WriteConfig(const ClientFolder& to, int port, const std::string& program = {}) {
        to.write("config.ini",
                 "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                 "ENCRYPTPASSWORD=" +
                     AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                     "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                     std::to_string(port) + "\r\nCONTEXT=oa\r\n[PINEWICK]\r\n" + program);
    }
    void WriteConfig(int port, const std::string& program = {}) {
        WriteConfig(folder, port, program);
    }

    // Chooses 助手(F) > 退出(X) in the main window's menu bar.
    static void ChooseExitInTheMainMenu() {
        ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"alt+f"}));
        ASSERT_TRUE(WaitForDropDownMenu()) << "the 助手 menu did not open";
        RunCommand("xdotool key --clearmodifiers x 2>/dev/null");
    }

    // Right-clicks the icon and returns the menu that opened (the journal's
    // `occurrence`-th).
    static std::vector<MenuItem> OpenTrayMenu(const ClientProcess& client,
                                              const ScreenWindow& icon, int occurrence) {
        ClickOnScreen(icon.centerX(), icon.centerY(), 3);
        std::optional<JournalLine> menu = client.waitFor("menu", "", 10s, occurrence);
        return menu ? MenuItems(*menu) : std::vector<MenuItem>{};
    }

    static std::vector<JournalLine> TrayLines(const ClientProcess& client) {
        std::vector<JournalLine> lines;
        for (const JournalLine& line : client.journal())
            if (line.pid == client.pid() && line.kind == "tray")
                lines.push_back(line);
        return lines;
    }

    ClientFolder folder;
};

} // namespace

TEST_F(TrayTest, ACheckWhileHiddenBlinksUntilTheIconIsDoubleClicked) {
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    // Nothing unread at login; one message a few seconds later, for the timed
    // check a minute after login to find.
    DemoServer server({"--initial-messages", "0", "--first-message-seconds", "3",
                       "--message-interval-seconds", "0"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port(), "INTERVAL=1\r\n");

    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do"));
    std::optional<ScreenWindow> icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon did not dock in the tray";
    EXPECT_EQ(LookOf(*icon), Look::Online);
    EXPECT_FALSE(client.waitFor("sound", "", 10ms)) << "a chime for no message";

    // Closing the window through its menu only hides it; the icon stays.
    ChooseExitInTheMainMenu();
    ASSERT_TRUE(WaitForVisible(kMainTitle, false)) << "the main window did not hide";
    EXPECT_TRUE(client.running());
    icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon left the tray with the window";

    auto blink = client.waitFor("tray", "modify 147", 80s);
    ASSERT_TRUE(blink) << "the timed check did not start blinking";
    EXPECT_EQ(blink->b, NewMessages(1));
    auto sound = client.waitFor("sound", "msg.wav", 2s);
    ASSERT_TRUE(sound) << "no chime for the new message";
    EXPECT_EQ(sound->b, folder.file("msg.wav"));
    ASSERT_TRUE(client.waitFor("tray", "modify 147", 5s, 3)) << "the blink did not repeat";
    // The tray shows it: the envelope and the bell take turns.
    std::set<Look> seen;
    for (int i = 0; i < 30 && seen.size() < 2; ++i) {
        seen.insert(LookOf(*icon));
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(seen.count(Look::Blink) && seen.count(Look::Online))
        << "looks seen: " << seen.size();

    ClickOnScreen(icon->centerX(), icon->centerY(), 1, 2);
    ASSERT_TRUE(client.waitFor("window", kMainTitle, 10s, 2)) << "the double click showed nothing";
    EXPECT_TRUE(WaitForVisible(kMainTitle, true));
    std::this_thread::sleep_for(2500ms);
    // No blink after the window came back, and the icon rests on the bell.
    int windowsShown = 0, blinksAfter = 0;
    std::string last;
    for (const JournalLine& line : client.journal()) {
        if (line.pid != client.pid())
            continue;
        if (line.kind == "window" && line.a == kMainTitle)
            ++windowsShown;
        if (line.kind == "tray") {
            last = line.a;
            if (windowsShown >= 2 && line.a == "modify 147")
                ++blinksAfter;
        }
    }
    EXPECT_EQ(blinksAfter, 0);
    EXPECT_EQ(last, "modify 156");
    EXPECT_EQ(LookOf(*icon), Look::Online);

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}
