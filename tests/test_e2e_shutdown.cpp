// Ending the real client: whatever ends it (a signal, the session's end) runs
// the one shutdown sequence, which tells the server once that a logged-in
// session ends, and never when the client is not logged in.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

long Count(const std::vector<RecordedRequest>& requests, const std::string& method) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const RecordedRequest& r) { return r.param("method") == method; });
}

// The desktop's session manager (fake_session_manager): it takes the clients
// that register, takes a checkpoint on checkpoint() and ends the session on
// end().
class SessionManager {
public:
    SessionManager() {
        m_pid = fork();
        if (m_pid == 0) {
            int out = open(m_dir.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            execl(PINEWICK_FAKE_SESSION_MANAGER, PINEWICK_FAKE_SESSION_MANAGER,
                  m_dir.file("address").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (saw("listening"))
            m_address = m_dir.read("address").value_or("");
    }
    ~SessionManager() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // The value of SESSION_MANAGER, empty when the manager did not start.
    const std::string& address() const { return m_address; }
    void end() const { kill(m_pid, SIGUSR1); }
    void checkpoint() const { kill(m_pid, SIGUSR2); }
    // Waits for a line of the manager's log.
    bool saw(const std::string& step, std::chrono::milliseconds timeout = 20s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            if (("\n" + m_dir.read("log").value_or("")).find("\n" + step + "\n") !=
                std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    std::string log() const { return m_dir.read("log").value_or(""); }

private:
    TempDir m_dir{"pinewick-sm"};
    pid_t m_pid = -1;
    std::string m_address;
};

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }
    void WriteConfig(int port) {
        folder.write("config.ini",
                     "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                     "ENCRYPTPASSWORD=" +
                         AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                         "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                         std::to_string(port) + "\r\nCONTEXT=oa\r\n");
    }
    // A client logged in to the server, its first check done.
    std::unique_ptr<ClientProcess> LoggedIn(DemoServer& server,
                                            std::map<std::string, std::string> env = {}) {
        WriteConfig(server.port());
        auto client = std::make_unique<ClientProcess>(folder, std::vector<std::string>{}, env);
        EXPECT_TRUE(client->waitFor("window", kMainTitle));
        EXPECT_TRUE(server.waitForRequests([](auto& r) { return Count(r, "newMessage") >= 1; }));
        return client;
    }
    ClientFolder folder;
};

} // namespace

TEST_F(ShutdownTest, EachEndingSignalLogsOutExactlyOnce) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        DemoServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        auto client = LoggedIn(server);
        kill(client->pid(), sig);
        // A second signal while it ends changes nothing.
        kill(client->pid(), sig);
        EXPECT_EQ(client->waitExit(), 0);
        ASSERT_TRUE(server.waitForRequests([](auto& r) { return Count(r, "logout") >= 1; }));
        std::this_thread::sleep_for(300ms);
        auto requests = server.requests();
        EXPECT_EQ(Count(requests, "logout"), 1);
        const RecordedRequest& logout = requests.back();
        EXPECT_EQ(logout.method, "GET");
        EXPECT_EQ(logout.target, "/oa/client.do?method=logout");
        EXPECT_EQ(logout.header("User-Agent"), "HttpClient");
    }
}

TEST_F(ShutdownTest, TheEndOfTheDesktopSessionLogsOutOnce) {
    // With the window shown and with it hidden (closing it only hides it).
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        SessionManager session;
        ASSERT_FALSE(session.address().empty()) << session.log();
        DemoServer server;
        ASSERT_TRUE(server.ok()) << server.error();
        auto client = LoggedIn(server, {{"SESSION_MANAGER", session.address()}});
        ASSERT_TRUE(session.saw("registered")) << "the client did not join the session";
        if (hidden) {
            ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"alt+F4"}));
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(client->running());
        }
        session.end();
        EXPECT_TRUE(session.saw("save-done")) << session.log();
        // Started again by its autostart entry only, never by the session.
        EXPECT_NE(session.log().find("restart-hint 3\n"), std::string::npos) << session.log();
        EXPECT_TRUE(session.saw("die")) << session.log();
        EXPECT_EQ(client->waitExit(), 0) << session.log();
        ASSERT_TRUE(server.waitForRequests([](auto& r) { return Count(r, "logout") >= 1; }));
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Count(server.requests(), "logout"), 1);
    }
}

TEST_F(ShutdownTest, NoLogoutAfterTheServerForgotTheSession) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = LoggedIn(server);
    server.endSessions();
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    ASSERT_TRUE(server.waitForRequests([](auto& r) { return Count(r, "newMessage") >= 2; }));
    std::this_thread::sleep_for(500ms); // the check's answer is read
    client->terminate();
    EXPECT_EQ(client->waitExit(), 0);
    EXPECT_EQ(Count(server.requests(), "logout"), 0);
}

TEST_F(ShutdownTest, NoLogoutWithoutALogin) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    folder.write("config.ini", "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                                   std::to_string(server.port()) + "\r\nCONTEXT=oa\r\n");
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("dialog", "松鸣登录"));
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ShutdownTest, AServerGoneAtExitDelaysNothing) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = LoggedIn(server);
    server.stop();
    auto start = std::chrono::steady_clock::now();
    client->terminate();
    EXPECT_EQ(client->waitExit(20s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(client->waitFor("msgbox", "", 10ms));
}

// A checkpoint (a save with no shutdown) is no end of the session: the client
// goes on as before it, and without a tray closing the window still leaves it
// in the task bar (under a real window manager) rather than hiding it for good.
TEST_F(ShutdownTest, ACheckpointOfTheSessionEndsNothing) {
    ASSERT_FALSE(RunCommand("command -v openbox").empty()) << "scripts/deps.sh installs openbox";
    for (const char* property : {"_NET_WORKAREA", "_NET_SUPPORTING_WM_CHECK"})
        RunCommand(std::string("xprop -root -remove ") + property + " 2>/dev/null");
    DesktopProcess manager({"openbox", "--sm-disable"}, {}, folder.file("openbox.log"));
    ASSERT_TRUE(PollUntil(
        [] {
            return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                       .find("window id") != std::string::npos;
        },
        10s))
        << "openbox did not start";
    SessionManager session;
    ASSERT_FALSE(session.address().empty()) << session.log();
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = LoggedIn(server, {{"SESSION_MANAGER", session.address()}});
    ASSERT_TRUE(session.saw("registered")) << "the client did not join the session";
    session.checkpoint();
    ASSERT_TRUE(session.saw("save-complete")) << session.log();
    const std::string id = ClientProcess::windowId(kMainTitle);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"alt+F4"}));
    std::string state;
    PollUntil(
        [&] {
            state = RunCommand("xprop -id " + id + " WM_STATE 2>/dev/null");
            return state.find("Iconic") != std::string::npos;
        },
        5s);
    EXPECT_NE(state.find("window state: Iconic"), std::string::npos)
        << "not in the task bar (hidden as at the session's end?): " << state;
    EXPECT_TRUE(client->running());
    EXPECT_EQ(Count(server.requests(), "logout"), 0);
    client->terminate();
    EXPECT_EQ(client->waitExit(), 0);
}
