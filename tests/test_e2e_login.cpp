// Logging in with the real executable against the demo OA server: automatic
// login, the dialog typed into, and the three ways start-up ends at login.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoginCaption = "松鸣登录";
const std::string kLoginFailed = "登录失败";
const std::string kMainTitle = "协同松鸣";

std::string scrambled(const char16_t* password) {
    return AfxToUtf8(CCrypt().Encrypt(password, CCrypt::kPasswordKey));
}

class LoginTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running. Installing the client into the per-test
    // folder gives each test a fresh copy with no config.ini until the test writes one.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }

    void WriteConfig(const std::string& user, const char16_t* password, bool autoLogin, int port) {
        folder.write("config.ini",
                     "[LOGININFO]\r\nUSERNAME=" + user + "\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n" +
                         "ENCRYPTPASSWORD=" + scrambled(password) +
                         "\r\nAUTOLOGIN=" + (autoLogin ? "1" : "0") +
                         "\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(port) +
                         "\r\nCONTEXT=oa\r\n");
    }

    // Counts the recorded requests whose method query parameter equals the given name, e.g. 1 for
    // a single login among several newMessage polls.
    static long count(const std::vector<RecordedRequest>& requests, const std::string& method) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const RecordedRequest& r) { return r.param("method") == method; });
    }

    ClientFolder folder;
};

TEST_F(LoginTest, AutomaticLoginChecksAtOnceAndShowsTheWindow) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig("user01", u"pass01", true, server.port());

    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    // Waiting for a newMessage poll also proves the login before it is finished, so the first two
    // recorded requests are in a fixed order. The poll carries the token t that login handed out.
    ASSERT_TRUE(server.waitForRequests([](auto& r) { return count(r, "newMessage") >= 1; }));
    auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].param("method"), "login");
    EXPECT_EQ(requests[0].param("u"), "user01");
    EXPECT_EQ(requests[1].param("method"), "newMessage");
    EXPECT_EQ(requests[1].header("User-Agent"), "HttpClient");
    EXPECT_FALSE(requests[1].param("t").value_or("").empty());
    // The dialog confirmed itself before it was ever shown.
    EXPECT_FALSE(client.waitFor("dialog", "", 10ms));
    EXPECT_FALSE(client.waitFor("msgbox", "", 10ms));

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
    // Still one login after the exit: the automatic login was not repeated, and no dialog login
    // followed it.
    EXPECT_EQ(count(server.requests(), "login"), 1);
}

TEST_F(LoginTest, TheDialogTypedIntoStoresWhatItWasGivenAndLogsIn) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    // No password and no AUTOLOGIN are stored, so start-up must stop at the dialog with the user
    // name filled in.
    folder.write("config.ini",
                 "[LOGININFO]\r\nUSERNAME=user01\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                     std::to_string(server.port()) + "\r\nCONTEXT=oa\r\n");
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("dialog", kLoginCaption));
    // The list of modes has the focus first; the password comes two steps on.
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Tab", "Tab"}));
    ASSERT_TRUE(ClientProcess::typeText(kLoginCaption, "pass01"));
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Return"}));
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    // The client rewrites the login section in a fixed key order. Because the typed password was
    // not to be kept, KEEPPASSWORD is 0 and ENCRYPTPASSWORD is empty; the server section is left
    // as it was.
    EXPECT_EQ(folder.read("config.ini"),
              "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=0\r\nENCRYPTPASSWORD="
              "\r\nAUTOLOGIN=0\r\n"
              "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                  std::to_string(server.port()) + "\r\nCONTEXT=oa\r\n");
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(LoginTest, ThreeFailedLoginsOfAnyKindEndStartUp) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig("user01", u"wrong", true, server.port());
    ClientProcess client(folder);

    // The automatic login is refused with the server's own reason...
    auto refused = client.waitFor("msgbox", kLoginFailed);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->b, "用户名或密码错误");
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginFailed, {"Return"}));
    // ...and is not tried again by itself: the next dialog waits for the user.
    ASSERT_TRUE(client.waitFor("dialog", kLoginCaption));

    // Two more attempts while the server is gone.
    const int port = server.port();
    // The port is read before the server stops because the unreachable message quotes the URL
    // built from it.
    server.stop();
    const std::string unreachable =
        "服务器连接错误？  1、在登录窗口的高级设置中，检查服务器参数的设置。  "
        "2、请确认OA服务器是否启动。  3、检查http://127.0.0.1:" +
        std::to_string(port) + "/oa是否能访问OA，";
    for (int attempt = 2; attempt <= 3; ++attempt) {
        ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Return"})) << attempt;
        // The fourth argument picks the attempt-th failed-login box. The refused one was number 1,
        // so attempt 2 waits for the second box.
        auto box = client.waitFor("msgbox", kLoginFailed, 20s, attempt);
        ASSERT_TRUE(box) << attempt;
        // Only the beginning is compared; the message text goes on past the quoted URL.
        EXPECT_EQ(box->b.substr(0, unreachable.size()), unreachable) << attempt;
        ASSERT_TRUE(ClientProcess::pressKeys(kLoginFailed, {"Return"})) << attempt;
        // After the third failure no dialog comes back. A fourth box, which says the retries are
        // used up, comes instead and ends the program.
        if (attempt < 3) {
            ASSERT_TRUE(client.waitFor("dialog", kLoginCaption, 20s, attempt)) << attempt;
        }
    }
    auto last = client.waitFor("msgbox", kLoginFailed, 20s, 4);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->b, "已经超过3次重试机会？  登录失败！");
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginFailed, {"Return"}));
    EXPECT_EQ(client.waitExit(), 0);
    EXPECT_FALSE(client.waitFor("window", kMainTitle, 10ms));
}

TEST_F(LoginTest, ASuccessWithoutATokenEndsStartUpAtOnce) {
    // The demo server accepts user01's login but sends no token. The client must treat that as a
    // failure and not start polling.
    DemoServer server({"--no-token-user", "user01"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig("user01", u"pass01", true, server.port());
    ClientProcess client(folder);
    auto box = client.waitFor("msgbox", kLoginFailed);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->b, "服务器返回错误，登录失败？");
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginFailed, {"Return"}));
    EXPECT_EQ(client.waitExit(), 0);
    auto requests = server.requests();
    EXPECT_EQ(count(requests, "login"), 1);
    EXPECT_EQ(count(requests, "newMessage"), 0);
    EXPECT_FALSE(client.waitFor("dialog", "", 10ms));
}

} // namespace
