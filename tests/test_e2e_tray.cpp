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
#include <csignal>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

// The main window's title, matched against "window" journal lines and used to find the window on
// screen for its geometry, its keys and its first menu.
const std::string kMainTitle = "协同松鸣";
// The About box's title: its "dialog" journal line and the window that Escape closes.
const std::string kAboutTitle = "关于松鸣";
// The tray text that comes with the icon when it is added to a late tray host, as the late-docking
// test expects.
const std::string kLoggedIn = "已登录";
// The tray text that comes with the offline icon (157) after a check that could not reach the
// server.
const std::string kOffline = "可能服务器重新启动或者网络异常";

// The tray text for a count of new messages, compared with the b field of tray journal lines; for
// example, 2 puts "2" between the two fixed parts.
std::string NewMessages(int count) { return "您有" + std::to_string(count) + "条最新消息"; }

// What the icon shows on screen, told apart by its mean colour: the green
// bell (online, 156), the orange envelope (blink phase, 147), the grey bell
// struck through in red (offline, 157).
enum class Look { Online, Blink, Offline, Other };

// Used when gtest prints a Look in a failure message. The array is indexed by the enumerator's
// value, so it must follow the enum's order, with Other at index 3.
std::ostream& operator<<(std::ostream& out, Look look) {
    const char* names[] = {"online", "blink", "offline", "other"};
    return out << names[static_cast<int>(look)];
}

// The rules are tried in order and the first that holds wins. For example, a mean of (60,150,70)
// has green more than 25 above red and more than 15 above blue, so it is Online. If no mean colour
// can be had, the result is Other.
Look LookOf(const ScreenWindow& icon) {
    std::optional<Color> c = MeanColor(icon);
    if (!c)
        return Look::Other;
    if (c->green > c->red + 25 && c->green > c->blue + 15)
        return Look::Online;
    // An orange has red above green and green far above blue; for example, (220,140,40) passes
    // both tests.
    if (c->red > c->green + 15 && c->green > c->blue + 40)
        return Look::Blink;
    // Grey with a red stroke averages to red a little above green, while green and blue stay
    // close; for example, (140,120,118).
    if (c->red > c->green + 10 && std::abs(c->green - c->blue) < 15)
        return Look::Offline;
    return Look::Other;
}

// Polls every 100 ms until the window's being on screen matches visible. Having geometry counts as
// shown. Because the loop is a do-while, a 0 ms timeout still checks once, which the tests use for
// assertions that must hold at once.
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

// The X window of the program's visible top-level window with the title.
std::string WindowId(const std::string& title) {
    // Lists the visible windows of class pinewick, one id per line, then asks each for its name.
    // getwindowname ends its output with a newline, hence the comparison with title plus "\n". If
    // nothing matches, the result is an empty id.
    std::istringstream ids(
        RunCommand("xdotool search --onlyvisible --class '^pinewick$' 2>/dev/null"));
    std::string id;
    while (std::getline(ids, id)) {
        std::string name = RunCommand("xdotool getwindowname " + id + " 2>/dev/null");
        if (name == title + "\n")
            return id;
    }
    return {};
}

// One entry of a pop-up menu: its text and its screen rectangle, as the journal gives them.
struct MenuItem {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
};

// The items of a pop-up menu from its journal line.
std::vector<MenuItem> MenuItems(const JournalLine& menu) {
    // The line's a field holds the texts and its b field the places, both split by "|" in the same
    // order. Each place is "x,y,width,height". Parsing stops at the shorter list, and a place that
    // does not scan leaves zeros. For example, a="A|B" and b="10,20,80,24|10,44,80,24" give two
    // items.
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

// Clicks the centre of the item; for example, x=10 and width=80 give 50.
void Choose(const MenuItem& item) {
    ClickOnScreen(item.x + item.width / 2, item.y + item.height / 2);
}

// The local file a journaled file:// address names.
std::string LocalFile(const std::string& url) {
    // Going through QUrl undoes the percent-encoding in the address. That lets the tests compare
    // it with a plain path even for folders whose names hold spaces, '%', '?' or '#'.
    return QUrl(QString::fromStdString(url)).toLocalFile().toStdString();
}

// Waits for the window's browser to finish loading the local file.
std::optional<JournalLine> WaitForLocalPage(const ClientProcess& client, const std::string& file,
                                            std::chrono::milliseconds timeout = 20s) {
    // Rescans the whole journal every 50 ms. Only document lines from the client's own process
    // count, and only those whose address starts with "file:" and names the file. Returns the
    // first such line, or nullopt once the timeout passes.
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        for (const JournalLine& line : client.journal())
            if (line.pid == client.pid() && line.kind == "document" &&
                line.a.rfind("file:", 0) == 0 && LocalFile(line.a) == file)
                return line;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// Flattens the journal to one line per entry, for failure messages.
std::string JournalText(const ClientProcess& client) {
    std::string text;
    for (const JournalLine& line : client.journal())
        text += line.kind + " " + line.a + " " + line.b + "\n";
    return text;
}

class TrayTest : public ::testing::Test {
protected:
    // The client, the tray host and xdotool all need an X display, so the test is skipped without
    // one.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }

    // Automatic login of user01 to the server, with extra [PINEWICK] keys.
    static void WriteConfig(const ClientFolder& to, int port, const std::string& program = {}) {
        // The password is encrypted with the client's own CCrypt and password key, so the client
        // can read it back. KEEPPASSWORD=1 and AUTOLOGIN=1 let it log in without the dialog. Lines
        // end in \r\n, and program is appended as it is under [PINEWICK], so each extra key must
        // bring its own line end.
        to.write("config.ini", "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                               "ENCRYPTPASSWORD=" +
                                   AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                                   "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                                   std::to_string(port) + "\r\nCONTEXT=oa\r\n[PINEWICK]\r\n" +
                                   program);
    }
    void WriteConfig(int port, const std::string& program = {}) {
        WriteConfig(folder, port, program);
    }

    // Right-clicks the icon and returns the menu that opened (the journal's
    // `occurrence`-th).
    static std::vector<MenuItem> OpenTrayMenu(const ClientProcess& client, const ScreenWindow& icon,
                                              int occurrence) {
        ClickOnScreen(icon.centerX(), icon.centerY(), 3);
        std::optional<JournalLine> menu = client.waitFor("menu", "", 10s, occurrence);
        return menu ? MenuItems(*menu) : std::vector<MenuItem>{};
    }

    ClientFolder folder;
};

} // namespace

TEST_F(TrayTest, ACheckWhileHiddenBlinksUntilTheIconIsDoubleClicked) {
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    // Nothing unread at login; one message a few seconds later (the next an
    // hour later), for the timed check a minute after login to find.
    DemoServer server({"--initial-messages", "0", "--first-message-seconds", "3",
                       "--message-interval-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    // With INTERVAL=1 the timed check comes about a minute after login, which the 80 s wait for
    // the blink leaves room for.
    WriteConfig(server.port(), "INTERVAL=1\r\n");

    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do"));
    std::optional<ScreenWindow> icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon did not dock in the tray";
    EXPECT_EQ(LookOf(*icon), Look::Online);
    // Nothing is unread at login, so no sound line may be journaled yet. A 10 ms wait only looks
    // at what is already there.
    EXPECT_FALSE(client.waitFor("sound", "", 10ms)) << "a chime for no message";

    // Kept so the test can check that the double click shows the window where it was.
    auto placed = ClientProcess::windowGeometry(kMainTitle);
    ASSERT_TRUE(placed);

    // Closing the window through its menu only hides it; the icon stays.
    ASSERT_TRUE(ChooseInTheFirstMenu(kMainTitle, "x")) << "the 助手 menu did not open";
    ASSERT_TRUE(WaitForVisible(kMainTitle, false)) << "the main window did not hide";
    EXPECT_TRUE(client.running());
    icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon left the tray with the window";

    // The first switch to the blink phase (147), after the timed check a minute in, plus margin.
    // Its tray text must carry the count of one.
    auto blink = client.waitFor("tray", "modify 147", 80s);
    ASSERT_TRUE(blink) << "the timed check did not start blinking:\n" << JournalText(client);
    EXPECT_EQ(blink->b, NewMessages(1));
    auto sound = client.waitFor("sound", "msg.wav", 2s);
    ASSERT_TRUE(sound) << "no chime for the new message";
    EXPECT_EQ(sound->b, folder.file("msg.wav"));
    // The third such line shows the phase came back twice more, so the blink repeats rather than
    // flashing once.
    ASSERT_TRUE(client.waitFor("tray", "modify 147", 5s, 3)) << "the blink did not repeat";
    // The tray shows it: the envelope and the bell take turns.
    std::set<Look> seen;
    // Samples the icon's pixels up to 30 times, 100 ms apart (3 s in all), stopping once two
    // different looks have been seen.
    for (int i = 0; i < 30 && seen.size() < 2; ++i) {
        seen.insert(LookOf(*icon));
        std::this_thread::sleep_for(100ms);
    }
    std::ostringstream looks;
    for (Look look : seen)
        looks << look << " ";
    EXPECT_TRUE(seen.count(Look::Blink) && seen.count(Look::Online))
        << "looks seen: " << looks.str();

    // Button 1 clicked twice: a double click. The window's second "window" line is the one shown
    // again.
    ClickOnScreen(icon->centerX(), icon->centerY(), 1, 2);
    ASSERT_TRUE(client.waitFor("window", kMainTitle, 10s, 2)) << "the double click showed nothing";
    EXPECT_TRUE(WaitForVisible(kMainTitle, true));
    EXPECT_EQ(ClientProcess::windowGeometry(kMainTitle), placed) << "shown elsewhere";
    // Leaves 2.5 s for a blink timer that was still running to journal more phases.
    std::this_thread::sleep_for(2500ms);
    // No blink after the window came back, and the icon rests on the bell.
    int windowsShown = 0, blinksAfter = 0;
    std::string last;
    // Walks the client's own lines in order. Once windowsShown reaches 2, every later line comes
    // after the double click. last keeps the final tray state, which must be the bell (156).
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

TEST_F(TrayTest, TheMainWindowStaysOnTopNearTheBottomRightCorner) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(WaitForVisible(kMainTitle, true));
    auto window = ClientProcess::windowGeometry(kMainTitle);
    ASSERT_TRUE(window);
    int screenWidth = 0, screenHeight = 0;
    // getdisplaygeometry prints the screen's width and height, and both must parse.
    ASSERT_EQ(std::sscanf(RunCommand("xdotool getdisplaygeometry").c_str(), "%d %d", &screenWidth,
                          &screenHeight),
              2);
    // windowGeometry gives x, y, width and height, in that order.
    const int x = (*window)[0], y = (*window)[1], width = (*window)[2], height = (*window)[3];
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 480);
    // The window must lie fully on screen, within 60 px of the right and bottom edges.
    EXPECT_GE(x, screenWidth - width - 60);
    EXPECT_LE(x + width, screenWidth);
    EXPECT_GE(y, screenHeight - height - 60);
    EXPECT_LE(y + height, screenHeight);
    // The window manager's keep-above state must be set on the window. If WindowId finds nothing,
    // xprop is given no id and the flag is not found.
    EXPECT_NE(RunCommand("xprop -id " + WindowId(kMainTitle) + " _NET_WM_STATE 2>/dev/null")
                  .find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(TrayTest, TheIconsMenuOpensTheAboutBoxAndEndsTheProgram) {
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    std::optional<ScreenWindow> icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon did not dock in the tray";

    std::vector<MenuItem> menu = OpenTrayMenu(client, *icon, 1);
    ASSERT_EQ(menu.size(), 2u) << "the right button opened no menu";
    EXPECT_EQ(menu[0].text, "关于");
    EXPECT_EQ(menu[1].text, "退出");
    // It opens where the pointer is, on the icon.
    EXPECT_LE(std::abs(menu[0].x - icon->centerX()), 40);
    EXPECT_LE(std::abs(menu[1].y + menu[1].height - icon->centerY()), 60);

    Choose(menu[0]);
    ASSERT_TRUE(client.waitFor("dialog", kAboutTitle)) << "关于 opened no About box";
    EXPECT_TRUE(WaitForVisible(kAboutTitle, true));
    ASSERT_TRUE(ClientProcess::pressKeys(kAboutTitle, {"Escape"}));
    EXPECT_TRUE(WaitForVisible(kAboutTitle, false));
    EXPECT_TRUE(client.running());

    // The first menu's line stays in the journal, so the new menu is the second occurrence.
    menu = OpenTrayMenu(client, *icon, 2);
    ASSERT_EQ(menu.size(), 2u) << "the menu did not open a second time";
    Choose(menu[1]);
    EXPECT_EQ(client.waitExit(), 0) << "退出 did not end the program";
    // Once the program has ended, its icon's delete line must already be journaled, so a 0 ms wait
    // is enough.
    EXPECT_TRUE(client.waitFor("tray", "delete", 0ms));
    EXPECT_TRUE(tray.icons().empty()) << "the icon stayed in the tray";
}

TEST_F(TrayTest, ExitInTheMainMenuHidesTheWindowOrQuitsAsConfigured) {
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    struct Case {
        const char* realQuit;
        bool quits;
    };
    // REALQUIT=0 must only hide the window and keep the icon; REALQUIT=1 must end the program and
    // take the icon out of the tray.
    for (const Case& c : {Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(std::string("REALQUIT=") + c.realQuit);
        WriteConfig(server.port(), std::string("REALQUIT=") + c.realQuit + "\r\n");
        ClientProcess client(folder);
        ASSERT_TRUE(client.waitFor("window", kMainTitle));
        ASSERT_TRUE(WaitForVisible(kMainTitle, true));
        ASSERT_TRUE(tray.waitForIcon());

        ASSERT_TRUE(ChooseInTheFirstMenu(kMainTitle, "x")) << "the 助手 menu did not open";
        if (c.quits) {
            EXPECT_EQ(client.waitExit(), 0);
            EXPECT_TRUE(client.waitFor("tray", "delete", 0ms));
            EXPECT_TRUE(tray.icons().empty());
        } else {
            EXPECT_TRUE(WaitForVisible(kMainTitle, false)) << "the window did not hide";
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(client.running()) << "hiding the window ended the program";
            EXPECT_FALSE(client.waitFor("tray", "delete", 0ms));
            EXPECT_TRUE(tray.waitForIcon()) << "the icon left the tray";
            client.terminate();
            EXPECT_EQ(client.waitExit(), 0);
        }
        // Either way, no main window is left on screen; the 0 ms wait checks just once.
        EXPECT_FALSE(WaitForVisible(kMainTitle, true, 0ms));
    }
}

TEST_F(TrayTest, ATrayHostThatRestartsGetsTheIconBackAsItWas) {
    // Held by pointer so the host can be stopped and replaced by a new one while the client runs
    // on.
    auto tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->ok()) << tray->error();
    // Two messages are unread at login, so the icon carries a count that the new host must get
    // back.
    DemoServer server({"--initial-messages", "2"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    auto checked = client.waitFor("tray", "modify 156");
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->b, NewMessages(2));
    ASSERT_TRUE(tray->waitForIcon());

    tray->stop();
    tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->ok()) << tray->error();
    // The second add is the one for the new host. Its text must equal the state before the
    // restart.
    auto again = client.waitFor("tray", "add 156", 10s, 2);
    ASSERT_TRUE(again) << "the icon was not added to the new tray host";
    EXPECT_EQ(again->b, NewMessages(2));
    std::optional<ScreenWindow> icon = tray->waitForIcon();
    ASSERT_TRUE(icon) << "the icon did not dock in the new tray host";
    EXPECT_EQ(LookOf(*icon), Look::Online);
    // The new icon answers the mouse.
    EXPECT_EQ(OpenTrayMenu(client, *icon, 1).size(), 2u);
    // Closes the open menu before the client is ended.
    RunCommand("xdotool key Escape 2>/dev/null");

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(TrayTest, AClientStartedBeforeAnyTrayHostDocksWhenOneStarts) {
    // No window of class panel may be on the display, so the client really starts before any tray
    // host.
    ASSERT_EQ(RunCommand("xdotool search --classname '^panel$' 2>/dev/null"), "")
        << "a tray host is already running on this display";
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(client.waitFor("tray", "modify 156"));
    // With no host, the client has already journaled its add by the time the check's state is set.
    ASSERT_TRUE(client.waitFor("tray", "add 156", 0ms));
    // Lets the client run for a while with no host at all before one appears.
    std::this_thread::sleep_for(500ms);

    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    // The second add comes when the host starts. It carries the logged-in text rather than a
    // message count.
    auto added = client.waitFor("tray", "add 156", 10s, 2);
    ASSERT_TRUE(added) << "the icon was not added when the tray host started";
    EXPECT_EQ(added->b, kLoggedIn);
    std::optional<ScreenWindow> icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "the icon did not dock";
    EXPECT_EQ(LookOf(*icon), Look::Online);
    std::vector<MenuItem> menu = OpenTrayMenu(client, *icon, 1);
    ASSERT_EQ(menu.size(), 2u);
    Choose(menu[1]);
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(TrayTest, RefreshWithTheServerDownShowsTheErrorPageAndTheOfflineIcon) {
    auto tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->ok()) << tray->error();
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port()); // checks every 3 minutes: none by itself here
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do"));
    std::optional<ScreenWindow> icon = tray->waitForIcon();
    ASSERT_TRUE(icon);
    server.stop(SIGKILL); // at once, as a crash would

    // F5 in the main window runs a check at once, which now meets the dead server.
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    auto offline = client.waitFor("tray", "modify 157");
    ASSERT_TRUE(offline) << "F5 ran no check";
    EXPECT_EQ(offline->b, kOffline);
    // The error page is loaded from the install folder as a local file.
    auto page = WaitForLocalPage(client, folder.file("error.htm"));
    ASSERT_TRUE(page) << "the error page was not shown:\n" << JournalText(client);
    EXPECT_EQ(page->b, "text/html");
    EXPECT_EQ(LookOf(*icon), Look::Offline);
    // A failed check leaves the window on screen; the 0 ms wait checks at once.
    EXPECT_TRUE(WaitForVisible(kMainTitle, true, 0ms));

    // A tray host that restarts now gets the offline icon.
    tray->stop();
    tray = std::make_unique<TrayHost>();
    ASSERT_TRUE(tray->ok()) << tray->error();
    // The first add after the restart must already use the offline icon and its text.
    auto again = client.waitFor("tray", "add 157", 10s);
    ASSERT_TRUE(again) << "the offline icon was not added to the new tray host";
    EXPECT_EQ(again->b, kOffline);
    icon = tray->waitForIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(LookOf(*icon), Look::Offline);

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

// A local page's address is "file://" and the folder as it is. From a folder
// whose name has spaces, Chinese and URL delimiters, the error page (replaced
// by one of a single colour) still loads and shows in the window.
TEST_F(TrayTest, LocalPagesLoadFromAFolderWithSpacesAndChineseInItsName) {
    // '#', '%', '?', '&' and '=' would start a fragment, an escape or a query in an address unless
    // encoded. The space and the Chinese need encoding too.
    for (const char* name : {"松鸣 客户端 #1", "50% 可用?a=b&c"}) {
        SCOPED_TRACE(name);
        ClientFolder odd(name);
        InstallClient(odd);
        // The folder's path must really hold the name, or the case would prove nothing.
        ASSERT_NE(odd.path().find(name), std::string::npos);
        // Without a margin, the page fills the view with #2050d0, so the screen's pixels can be
        // compared with it.
        odd.write("error.htm", "<html><body style=\"margin:0;background:#2050d0\"></body></html>");
        DemoServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        WriteConfig(odd, server.port());
        ClientProcess client(odd);
        ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do"))
            << JournalText(client);
        server.stop(SIGKILL); // at once, as a crash would
        ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
        auto error = WaitForLocalPage(client, odd.file("error.htm"));
        ASSERT_TRUE(error) << "the error page did not load:\n" << JournalText(client);
        EXPECT_EQ(error->b, "text/html");
        // The middle of the view, well below the menu bar, has the page's colour.
        auto window = ClientProcess::windowGeometry(kMainTitle);
        ASSERT_TRUE(window);
        // Samples a strip from 20 px inside each side edge, starting at the window's middle and a
        // quarter of its height tall.
        std::optional<Color> seen =
            MeanColor(ScreenWindow{"", (*window)[0] + 20, (*window)[1] + (*window)[3] / 2,
                                   (*window)[2] - 40, (*window)[3] / 4});
        ASSERT_TRUE(seen);
        // The channels may drift a little from 0x20, 0x50 and 0xd0, but the sum of their distances
        // must stay within 12; for example, (34,78,206) gives 2+2+2=6.
        EXPECT_LE(std::abs(seen->red - 0x20) + std::abs(seen->green - 0x50) +
                      std::abs(seen->blue - 0xd0),
                  12)
            << seen->red << "," << seen->green << "," << seen->blue;
        client.terminate();
        EXPECT_EQ(client.waitExit(), 0);
    }
}
