// The real client against a hostile server's pages and in a program folder
// another user could change: a link of another scheme starts no program, a
// page's script opens only a few windows and each says whose page it shows,
// a replaced local page reads no local file, and a folder others can write
// is not loaded from at all.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/HostileFront.h"
#include "support/UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kMainTitle = "协同松鸣";

std::string HtmlAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The client logged in to the demo server through a front that serves the
// information page a test chooses.
class HostilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(demo.ok()) << demo.error();
        ASSERT_TRUE(front.ok());
        InstallClient(folder);
        WriteAutoLoginConfig(folder, front.port());
    }

    // Serves `page` as the information page (and `other` for any request
    // that holds `otherMatch`), then starts the client and waits for the page.
    void Start(const std::string& page, std::map<std::string, std::string> env = {},
               const std::string& otherMatch = {}, const std::string& other = {}) {
        front.misbehave("method=checkInfo", [=](int fd, const std::string& request, auto&) {
            const std::string answer = HtmlAnswer(
                !otherMatch.empty() && request.find(otherMatch) != std::string::npos ? other
                                                                                     : page);
            (void)!::write(fd, answer.data(), answer.size());
        });
        client = std::make_unique<ClientProcess>(folder, std::vector<std::string>{}, env);
        ASSERT_TRUE(client->waitFor("window", kMainTitle)) << "the main window was not shown";
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const JournalLine& line : client->journal())
                    if (line.kind == "document" &&
                        line.a.find("/oa/client.do") != std::string::npos)
                        return true;
                return false;
            },
            30s))
            << "the information page was not shown";
    }

    std::string Pages() const {
        std::string pages;
        for (const JournalLine& line : client->journal())
            if (line.kind == "document")
                pages += line.a + " ";
        return pages;
    }

    int Count(const std::string& kind) const {
        int n = 0;
        for (const JournalLine& line : client->journal())
            n += line.kind == kind;
        return n;
    }

    // A left click at a point of the main window, in its own coordinates.
    static void ClickInMainWindow(int x, int y) {
        const std::string id = ClientProcess::windowId(kMainTitle);
        ASSERT_FALSE(id.empty());
        RunCommand("xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                   std::to_string(y) + " click 1");
    }

    DemoServer demo{{"--initial-messages", "2", "--first-message-seconds", "3600"}};
    HostileFront front{demo.port()};
    ClientFolder folder;
    std::unique_ptr<ClientProcess> client;
};

TEST_F(HostilePageTest, AClickOnALinkOfAnotherSchemeStartsNoProgram) {
    // A stand-in for the desktop's opener, first in PATH, notes every call.
    TempDir bin("pinewick-opener");
    bin.write("xdg-open", "#!/bin/sh\necho \"$@\" >> '" + bin.file("calls") + "'\n");
    fs::permissions(bin.file("xdg-open"), fs::perms(0755));
    // The top of the page is a link of another scheme, the bottom one to the
    // server, which shows that the clicks reach the page.
    Start("<html><body style='margin:0'>"
          "<a href='ssh://attacker.example/x' style='position:fixed;left:0;top:0;width:100%;"
          "height:50%;display:block'>ssh</a>"
          "<a href='/oa/clicked' style='position:fixed;left:0;top:50%;width:100%;"
          "height:50%;display:block'>http</a></body></html>",
          {{"PATH", bin.path() + ":" + std::getenv("PATH")}});
    const auto geometry = ClientProcess::windowGeometry(kMainTitle);
    ASSERT_TRUE(geometry);
    const int x = (*geometry)[2] / 2, height = (*geometry)[3];
    // Clicks that reach a page before it takes input are lost: try a few.
    for (int attempt = 0; attempt < 5 && !bin.exists("calls"); ++attempt) {
        ClickInMainWindow(x, height * 2 / 5);
        std::this_thread::sleep_for(1s);
    }
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(bin.exists("calls")) << "started: " << bin.read("calls").value_or("");
    for (int attempt = 0; attempt < 5 && front.count("/oa/clicked") == 0; ++attempt) {
        ClickInMainWindow(x, height * 4 / 5);
        WaitUntil([&] { return front.count("/oa/clicked") > 0; }, 2s);
    }
    EXPECT_GT(front.count("/oa/clicked"), 0) << "the clicks did not reach the page";
    EXPECT_FALSE(bin.exists("calls"));
    EXPECT_TRUE(client->running());
}

TEST_F(HostilePageTest, AScriptOpensAtMostFourWindowsEachTitledWithItsHost) {
    // Eight windows without a click, each posing as the program's own.
    Start("<html><body><script>for (var i = 0; i < 8; ++i) "
          "window.open('/oa/client.do?method=checkInfo&pop=' + i, '_blank');</script>"
          "</body></html>",
          {}, "pop=", "<html><head><title>协同松鸣</title></head><body>登录</body></html>");
    ASSERT_TRUE(WaitUntil([&] { return Count("reader") + Count("popup-refused") >= 8; }, 20s))
        << Count("reader") << " windows opened, " << Count("popup-refused") << " refused";
    EXPECT_EQ(Count("reader"), 4);
    EXPECT_EQ(Count("popup-refused"), 4);
    // Every window the page opened says it shows a page of 127.0.0.1; only
    // the program's own window is titled as the program is.
    EXPECT_TRUE(WaitUntil(
        [&] { return ClientProcess::windowIds("127.0.0.1 — 协同松鸣").size() == 4; }, 10s))
        << ClientProcess::windowIds("127.0.0.1 — 协同松鸣").size();
    EXPECT_EQ(ClientProcess::windowIds(kMainTitle).size(), 1u);
    EXPECT_TRUE(client->running());
}

TEST_F(HostilePageTest, AReplacedLocalPageReadsNoLocalFile) {
    // The error page, replaced: it reads config.ini and shows itself again
    // with what it got in its address.
    folder.write("error.htm", "<html><body><script>if (!location.search) {"
                              " var text = 'denied';"
                              " try { var r = new XMLHttpRequest();"
                              "  r.open('GET', 'file://" +
                                  folder.file("config.ini") +
                                  "', false); r.send(); text = 'read:' + r.responseText; }"
                                  " catch (e) {}"
                                  " location.replace(location.pathname + '?' + "
                                  "encodeURIComponent(text)); }</script></body></html>");
    Start("<html><body>info</body></html>");
    // A check that fails shows the error page.
    front.misbehave("method=newMessage", HostileFront::ResetAfter("HTTP/1.1 200 OK\r\n"));
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    ASSERT_TRUE(WaitUntil([&] { return Pages().find("error.htm?") != std::string::npos; }, 20s))
        << "the replaced page did not run; pages: " << Pages();
    EXPECT_NE(Pages().find("error.htm?denied"), std::string::npos) << Pages();
    EXPECT_EQ(Pages().find("ENCRYPTPASSWORD"), std::string::npos) << Pages();
}

// A program folder another user can change: nothing in it is loaded, the
// user is told once, and the program ends.
struct UntrustedCase {
    const char* name;
    std::function<void(const ClientFolder& folder, const TempDir& elsewhere)> spoil;
};

const UntrustedCase kUntrusted[] = {
    {"FolderWritableByEveryone",
     [](const ClientFolder& folder, const TempDir&) {
         fs::permissions(folder.path(), fs::perms(0777));
     }},
    {"FolderWritableByItsGroup",
     [](const ClientFolder& folder, const TempDir&) {
         fs::permissions(folder.path(), fs::perms(0775));
     }},
    {"LibraryWritableByEveryone",
     [](const ClientFolder& folder, const TempDir&) {
         fs::permissions(folder.file("0x0409.so"), fs::perms(0777));
     }},
    {"LinkToALibraryInAFolderOthersWrite",
     [](const ClientFolder& folder, const TempDir& elsewhere) {
         fs::rename(folder.file("0x0409.so"), elsewhere.file("0x0409.so"));
         fs::permissions(elsewhere.path(), fs::perms(01777));
         fs::create_symlink(elsewhere.file("0x0409.so"), folder.file("0x0409.so"));
     }},
    {"FolderOfAnotherUser",
     [](const ClientFolder& folder, const TempDir&) {
         ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
     }},
};

class UntrustedFolderTest : public ::testing::TestWithParam<UntrustedCase> {};

TEST_P(UntrustedFolderTest, LoadsNothingSaysSoOnceAndEnds) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (std::string(GetParam().name) == "FolderOfAnotherUser" && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder away";
    ClientFolder folder;
    TempDir elsewhere("pinewick-elsewhere"), out("pinewick-output");
    InstallClient(folder);
    fs::copy_file(PINEWICK_MARK_LIBRARY, folder.file("0x0409.so"));
    fs::permissions(folder.file("0x0409.so"), fs::perms(0755));
    GetParam().spoil(folder, elsewhere);
    ClientOptions options;
    options.output = out.file("output");
    ClientProcess client(folder, {},
                         {{"LANG", "en_US.UTF-8"}, {"PINEWICK_TEST_MARK", out.file("mark")}}, {},
                         options);
    std::optional<JournalLine> box = client.waitFor("msgbox", {}, 20s);
    ASSERT_TRUE(box) << "no message box; output: " << out.read("output").value_or("");
    // The box names what is wrong: the folder, or where a link leads.
    EXPECT_TRUE(box->b.find(folder.path()) != std::string::npos ||
                box->b.find(elsewhere.path()) != std::string::npos)
        << box->b;
    EXPECT_FALSE(out.exists("mark")) << "the planted library was loaded";
    ASSERT_TRUE(WaitUntil([&] { return !ClientProcess::windowId(box->a).empty(); }, 10s));
    ASSERT_TRUE(ClientProcess::pressKeys(box->a, {"Return"}));
    EXPECT_EQ(client.waitExit(10s), 1);
    const std::string output = out.read("output").value_or("");
    EXPECT_NE(output.find("another user can change the program's folder"), std::string::npos)
        << output;
    int boxes = 0;
    for (const JournalLine& line : client.journal())
        boxes += line.kind == "msgbox";
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(out.exists("mark"));
    // The journal the tests read is its owner's alone.
    struct stat st;
    ASSERT_EQ(::lstat(folder.file("journal.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    fs::permissions(folder.path(), fs::perms(0700));
}

// The password lies in the client's memory (and a proxy's in its
// environment): no core file and no other process of the same user may read
// them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizerBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizerBuild = false;
#endif

TEST(ClientMemoryTest, AnOrdinaryUsersClientCannotBeDumped) {
    if (kSanitizerBuild)
        GTEST_SKIP() << "the sanitizer build's client stays readable for its leak check";
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    if (::geteuid() != 0 || pw == nullptr || gr == nullptr || UserSession::Setpriv().empty())
        GTEST_SKIP() << "needs root, setpriv, the user nobody and the group nogroup";
    DemoServer demo({"--initial-messages", "0"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    ClientFolder folder;
    TempDir places("pinewick-places");
    InstallClient(folder);
    WriteAutoLoginConfig(folder, demo.port());
    fs::permissions(places.path(), fs::perms(0755));
    UserSession session(places.path(), pw->pw_uid, gr->gr_gid);
    ASSERT_EQ(session.error(), "");
    // The folder is the user's (the executable stays root's).
    fs::permissions(folder.path(), fs::perms(0755));
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().filename() != "pinewick") {
            ASSERT_TRUE(session.own(entry.path())) << session.error();
        }
    }
    ASSERT_TRUE(session.own(folder.path())) << session.error();
    std::map<std::string, std::string> env = session.env();
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    ClientProcess client(folder, {}, env, session.runner());
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    const std::string proc = "/proc/" + std::to_string(client.pid());
    ASSERT_NE(ReadBytes(proc + "/status").find("\nUid:\t" + std::to_string(pw->pw_uid)),
              std::string::npos);
    // Another process of the same user.
    std::string runner;
    for (const std::string& part : session.runner())
        runner += part + " ";
    for (const char* file : {"/environ", "/maps"})
        EXPECT_EQ(RunCommand(runner + "cat " + proc + file + " >/dev/null 2>&1; echo $?"), "1\n")
            << "the user's other programs can read " << proc << file;
}

INSTANTIATE_TEST_SUITE_P(Folders, UntrustedFolderTest, ::testing::ValuesIn(kUntrusted),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
