// The real client, logged in, against a server that misbehaves: the demo
// server behind a hostile front. Each fault meets a check made at once (F5)
// or the information page; the client must not crash, must end the check
// within the time-outs (here 2 s to connect, 2 s without data, 5 s in all),
// show the right state (icon and page), leave config.ini alone, and come
// back online with the next good answer.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/HostileFront.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kOnlineIcon = "156", kOfflineIcon = "157";
// The client's time-outs in this test, and the bound a check must end in.
const std::string kTimeouts = "2000,2000,5000";
constexpr auto kCheckBound = 10s;

std::string Http(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct HostileCase {
    const char* name;
    const char* match;                          // which requests misbehave
    std::function<HostileFront::Fault()> fault; // none: the front stops listening
    bool online;                                // the state the check leaves
};

const std::string kLine255 = std::string(254, '0') + "2"; // fits the answer buffer
const std::string kLine256 = std::string(255, '0') + "2"; // one byte too long

const HostileCase kCases[] = {
    {"RefusedConnection", "method=newMessage", nullptr, false},
    {"Silence", "method=newMessage", [] { return HostileFront::Silence(); }, false},
    {"OneByteAtATimeForEver", "method=newMessage", [] { return HostileFront::Drip(100ms); }, false},
    {"ResetInTheMiddleOfTheBody", "method=newMessage",
     [] {
         return HostileFront::ResetAfter(
             "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsuccess\r\n");
     },
     false},
    {"HundredMegabyteBody", "method=newMessage",
     [] { return HostileFront::HugeBody(100u << 20, "HTTP/1.1 200 OK\r\n"); }, false},
    {"InvalidUtf8InTheAnswer", "method=newMessage",
     [] { return HostileFront::Send(Http("success\r\n2\xff\xfe\r\n\xc3\x28 \x80\r\n")); }, true},
    {"NulBytesInTheAnswer", "method=newMessage",
     [] { return HostileFront::Send(Http(std::string("success\r\n\0 2\r\nx\r\n", 16))); }, false},
    {"LineOf255Bytes", "method=newMessage",
     [] { return HostileFront::Send(Http("success\r\n" + kLine255 + "\r\nx\r\n")); }, true},
    {"LineOf256Bytes", "method=newMessage",
     [] { return HostileFront::Send(Http("success\r\n" + kLine256 + "\r\nx\r\n")); }, false},
    {"LineOf10000Bytes", "method=newMessage",
     [] { return HostileFront::Send(Http(std::string(10000, 's') + "\r\n2\r\n")); }, false},
    {"RedirectLoop", "method=newMessage",
     [] {
         return HostileFront::Send(
             Http("", "302 Found\r\nLocation: /oa/client.do?method=newMessage&again=1"));
     },
     false},
    {"RedirectToAnotherScheme", "method=newMessage",
     [] { return HostileFront::Send(Http("", "302 Found\r\nLocation: file:///etc/passwd")); },
     false},
    {"Http09Answer", "method=newMessage",
     [] { return HostileFront::Send("success\r\n2\r\nx\r\n"); }, false},
    {"InvalidUtf8AndNulInTheInformationPage", "method=checkInfo",
     [] {
         return HostileFront::Send(
             "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: "
             "40\r\n\r\n" +
             std::string("<html><body>\xff\xfe\0\0\xc3\x28<p>x</p></body></html>", 40));
     },
     true},
};

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }

    // The icons the tray was given so far ("modify <icon>" lines).
    static std::vector<std::string> TrayChanges(const ClientProcess& client) {
        std::vector<std::string> icons;
        for (const JournalLine& line : client.journal())
            if (line.kind == "tray" && line.a.rfind("modify ", 0) == 0)
                icons.push_back(line.a.substr(7));
        return icons;
    }
    // The icon of the n-th tray change of the run, once it is there.
    static std::optional<std::string> TrayIcon(const ClientProcess& client, size_t n,
                                               std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            auto icons = TrayChanges(client);
            if (icons.size() >= n)
                return icons[n - 1];
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }
    static std::string LastPage(const ClientProcess& client) {
        std::string page;
        for (const JournalLine& line : client.journal())
            if (line.kind == "document")
                page = line.a;
        return page;
    }
    static bool WaitForPage(const ClientProcess& client, const std::string& part,
                            std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (LastPage(client).find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    ClientFolder folder;
};

} // namespace

TEST_P(HostileServerTest, NoCrashABoundedCheckTheRightStateAndBackOnline) {
    const HostileCase& c = GetParam();
    DemoServer demo({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    HostileFront front(demo.port());
    ASSERT_TRUE(front.ok());
    folder.write(
        "config.ini",
        "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
            AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
            "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
            std::to_string(front.port()) + "\r\nCONTEXT=oa\r\n");
    const std::string config = folder.read("config.ini").value_or("");

    ClientProcess client(folder, {}, {{"PINEWICK_INTERNET_TIMEOUTS", kTimeouts}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    ASSERT_EQ(TrayIcon(client, 1, 20s), kOnlineIcon) << "not online after login";
    ASSERT_TRUE(WaitForPage(client, "/oa/client.do", 20s));

    // The fault, met by a check made now.
    if (c.fault)
        front.misbehave(c.match, c.fault());
    else
        ASSERT_TRUE(front.listen(false));
    const size_t before = TrayChanges(client).size();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    std::optional<std::string> icon = TrayIcon(client, before + 1, kCheckBound + 5s);
    ASSERT_TRUE(icon) << "the check did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCheckBound);
    EXPECT_EQ(*icon, c.online ? kOnlineIcon : kOfflineIcon);
    if (c.online) {
        // The information page is asked for again and shown, whatever it holds.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (front.count("method=checkInfo") < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        EXPECT_GE(front.count("method=checkInfo"), 2);
        EXPECT_TRUE(client.waitFor("document", LastPage(client), 5s, 2)) << LastPage(client);
    } else {
        EXPECT_TRUE(WaitForPage(client, "error.htm", 5s)) << LastPage(client);
    }
    EXPECT_TRUE(client.running());
    EXPECT_EQ(folder.read("config.ini").value_or(""), config);

    // The next good answer brings it back.
    front.behave();
    ASSERT_TRUE(front.listen(true));
    const size_t again = TrayChanges(client).size();
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    EXPECT_EQ(TrayIcon(client, again + 1, kCheckBound + 5s), kOnlineIcon);
    EXPECT_TRUE(WaitForPage(client, "/oa/client.do", 10s)) << LastPage(client);
    EXPECT_TRUE(client.running());
    EXPECT_EQ(folder.read("config.ini").value_or(""), config);
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileServerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
