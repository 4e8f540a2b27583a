// Ending the real client: whatever ends it (a signal, the session's end) runs
// the one shutdown sequence, which tells the server once that a logged-in
// session ends, and never when the client is not logged in.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

long Count(const std::vector<RecordedRequest>& requests, const std::string& method) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const RecordedRequest& r) { return r.param("method") == method; });
}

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
    std::unique_ptr<ClientProcess> LoggedIn(DemoServer& server) {
        WriteConfig(server.port());
        auto client = std::make_unique<ClientProcess>(folder);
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
    folder.write("config.ini", "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(server.port()) +
                                   "\r\nCONTEXT=oa\r\n");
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
