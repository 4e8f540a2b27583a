// The real client on a desktop without a notification area (no tray host on
// the virtual X server), with a private session bus (dbus-run-session) and a
// test notification service that records every call. The desktop's
// notifications say what the tray icon would: new messages found (one
// notification, replaced by later checks, withdrawn by a check without new
// messages), going offline (once), and a click on it shows the window as a
// double click on the icon would. A tray that appears takes over; with a tray
// from the start, or without a notification service, nothing is shown.
// Without a tray, 助手 > 退出 ends the program, and its notification goes with
// it.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/HostileFront.h"
#include "support/TrayHost.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kOffline = "可能服务器重新启动或者网络异常";

// The test notification service, running until the end of the test.
class NotificationService {
public:
    explicit NotificationService(const std::string& log) : m_log(log) {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(PINEWICK_FAKE_NOTIFICATIONS, "notification_service", log.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        char ready[16] = {};
        m_ready = read(out[0], ready, sizeof ready) > 0;
        close(out[0]);
    }
    ~NotificationService() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ok() const { return m_ready; }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string text = ReadBytes(m_log), line;
        for (char c : text)
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        return lines;
    }
    // Waits until there are at least n calls; returns them.
    std::vector<std::string> waitForCalls(size_t n, std::chrono::milliseconds timeout = 15s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (calls().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return calls();
    }
    // A click on the notification (its default action).
    static void click(unsigned id) {
        RunCommand("dbus-send --session --type=method_call --dest=org.freedesktop.Notifications "
                   "/org/pinewick/test org.pinewick.test.Notifications.Click uint32:" +
                   std::to_string(id));
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
    bool m_ready = false;
};

std::string Shown(unsigned replaces, unsigned id, const std::string& body) {
    return "Notify " + std::to_string(replaces) + " -> " + std::to_string(id) + " Pinewick||" +
           kMainTitle + "|" + body + "|default,显示窗口|image 48x48";
}

class NoTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "needs a private session bus (run under dbus-run-session)";
        InstallClient(folder);
    }
    void WriteConfig(int port) {
        folder.write("config.ini",
                     "[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
                         AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                         "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                         std::to_string(port) + "\r\nCONTEXT=oa\r\n");
    }
    // Runs a check now (F5 in the window) and waits for its end.
    static bool Check(const ClientProcess& client, int occurrence) {
        return ClientProcess::pressKeys(kMainTitle, {"F5"}) &&
               client.waitFor("tray", "", 15s, occurrence).has_value();
    }
    ClientFolder folder;
};

// A newMessage answer: "success", the count's text, a third line.
HostileFront::Fault CountAnswer(const std::string& count) {
    const std::string body = "success\r\n" + count + "\r\nnew\r\n";
    return HostileFront::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
}

int TrayChanges(const ClientProcess& client) {
    int n = 0;
    for (const JournalLine& line : client.journal())
        n += line.kind == "tray";
    return n;
}

} // namespace

TEST_F(NoTrayTest, NotificationsSayWhatTheTrayIconWould) {
    NotificationService service(folder.file("notifications.txt"));
    ASSERT_TRUE(service.ok());
    DemoServer server({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    HostileFront front(server.port());
    ASSERT_TRUE(front.ok());
    WriteConfig(front.port());
    ClientProcess client(folder, {}, {{"PINEWICK_INTERNET_TIMEOUTS", "2000,2000,5000"}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));

    // The first check finds two messages; a second check replaces the
    // notification instead of adding one.
    auto calls = service.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Shown(0, 1, "您有2条最新消息"));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    calls = service.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], Shown(1, 1, "您有2条最新消息"));

    // A click on it shows the window as a double click on the icon would.
    const size_t before = client.journal().size();
    NotificationService::click(1);
    ASSERT_TRUE(client.waitFor("notification", "activated"));
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        auto lines = client.journal();
        for (size_t j = before; j < lines.size(); ++j)
            shown = shown || (lines[j].kind == "window" && lines[j].a == kMainTitle);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(shown) << "the click did not show the window";

    // The server goes away: one notification that the client is offline,
    // not repeated while it stays offline.
    ASSERT_TRUE(front.listen(false));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    calls = service.waitForCalls(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], Shown(1, 1, kOffline));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.calls().size(), 3u) << "offline was said again";

    // Back, with nothing new: the notification is withdrawn.
    ASSERT_TRUE(front.listen(true));
    const std::string none = "success\r\n0\r\n\r\n";
    front.misbehave("method=newMessage",
                    HostileFront::Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; "
                                       "charset=UTF-8\r\nContent-Length: " +
                                       std::to_string(none.size()) + "\r\n\r\n" + none));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    calls = service.waitForCalls(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], "Close 1");

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(NoTrayTest, ATrayThatAppearsTakesOverAndATrayFromTheStartMeansNoNotifications) {
    NotificationService service(folder.file("notifications.txt"));
    ASSERT_TRUE(service.ok());
    DemoServer server({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    {
        ClientProcess client(folder);
        ASSERT_TRUE(client.waitFor("window", kMainTitle));
        ASSERT_EQ(service.waitForCalls(1).size(), 1u);
        TrayHost tray;
        ASSERT_TRUE(tray.ok()) << tray.error();
        EXPECT_TRUE(tray.waitForIcon()) << "the icon did not come";
        auto calls = service.waitForCalls(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "Close 1");
        ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(service.calls().size(), 2u) << "a notification while a tray is there";
        client.terminate();
        EXPECT_EQ(client.waitExit(), 0);
    }
    const size_t before = service.calls().size();
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(tray.waitForIcon());
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.calls().size(), before) << "a notification while a tray is there";
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(NoTrayTest, WithoutANotificationServiceTheClientWorksOn) {
    DemoServer server({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(client.waitFor("notification", "show"));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    ASSERT_TRUE(Check(client, TrayChanges(client) + 1));
    EXPECT_TRUE(client.running());
    EXPECT_FALSE(client.waitFor("msgbox", "", 0ms));
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

// The count's text is the server's: it reaches the notification as text, not
// markup. With no tray, 助手 > 退出 is the one way to end the program: it
// logs out and ends, withdrawing the notification still shown.
TEST_F(NoTrayTest, TheMenusExitEndsTheProgramAndWithdrawsItsNotification) {
    NotificationService service(folder.file("notifications.txt"));
    ASSERT_TRUE(service.ok());
    DemoServer server({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    HostileFront front(server.port());
    ASSERT_TRUE(front.ok());
    front.misbehave("method=newMessage", CountAnswer("2 <a href=\"http://x/\">&amp</a>"));
    WriteConfig(front.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    auto calls = service.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(
        calls[0],
        Shown(0, 1, "您有2 &lt;a href=&quot;http://x/&quot;&gt;&amp;amp&lt;/a&gt;条最新消息"));

    ASSERT_TRUE(ChooseInTheFirstMenu(kMainTitle, "x")) << "the 助手 menu did not open";
    ASSERT_EQ(client.waitExit(10s), 0) << "still running after 退出";
    EXPECT_TRUE(server.waitForRequests([](const std::vector<RecordedRequest>& requests) {
        return std::any_of(requests.begin(), requests.end(), [](const RecordedRequest& r) {
            return r.target.find("method=logout") != std::string::npos;
        });
    })) << "no logout";
    calls = service.waitForCalls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "Close 1");
}
