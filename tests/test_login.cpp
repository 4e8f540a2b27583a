// The login exchange: the exact post on the wire, and the answers of the demo
// OA server (accepted, without token, refused, missing, unreachable).
#include "app/TallowbirdApp.h"
#include "protocol/Login.h"
#include "support/DemoServer.h"
#include "support/ProtocolFixture.h"
#include "support/ProtocolTestUtil.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <regex>

using namespace pinewick::test;

namespace {

// Caption that every failed login's message box carries; each failure case checks it.
const std::u16string kCaption = u"登录失败";

class LoginTest : public ProtocolFixture {};

} // namespace

// Checks the exact bytes Login sends for three cases: a user name with a space, a non-ASCII name
// with the dynamic auth mode, and an empty context.
TEST_F(LoginTest, PostOnTheWire) {
    struct Case {
        std::u16string userName;
        const char16_t* context;
        int authMode;
        std::string path, u, auth, password;
    } cases[] = {
        {u"a b", u"oa", 0, "/oa/client.do", "a%2520b", "static", "system pw"},
        {u"\u5F20\u4E09", u"oa", 1, "/oa/client.do", "%25E5%25BC%25A0%25E4%25B8%2589", "dynamic",
         "one-time"},
        {u"user01", u"", 2, "/client.do", "user01", "static", "system pw"},
    };
    // Every request gets the same success answer, so Login returns 1 each time, and
    // requests().back() is this case's post.
    RawHttpServer server(RawHttpServer::Answer(200, "success\r\nLabel\r\nT0\r\nV\r\n42\r\n"));
    ASSERT_TRUE(server.ok());
    for (const Case& c : cases) {
        UseServer(server.port(), c.context);
        g_appState.userName = c.userName.c_str();
        g_appState.authMode = c.authMode;
        g_appState.password = u"system pw";
        g_appState.dynamicPassword = u"one-time";
        EXPECT_EQ(Login(), 1);

        RawRequest request = SplitRequest(server.requests().back());
        std::smatch body;
        // The body's fields must come in this fixed order, with kec=2, an empty ip and enc=UTF-8.
        // The regex captures u, p and auth.
        ASSERT_TRUE(std::regex_match(
            request.body, body,
            std::regex("method=login&u=([^&]*)&kec=2&ip=&enc=UTF-8&p=([A-Za-z0-9%]*)&auth=(\\w+)")))
            << request.body;
        // The header lines are compared as exact text and in order. Content-Type and the pinewick
        // line have no space after the colon, and Content-Length must match the body just parsed.
        EXPECT_EQ(request.lines, (std::vector<std::string>{
                                     "POST " + c.path + " HTTP/1.0",
                                     "Host: 127.0.0.1:" + std::to_string(server.port()),
                                     "User-Agent: Pinewick",
                                     "Content-Type:application/x-www-form-urlencoded",
                                     "pinewick:ambervale",
                                     "Content-Length: " + std::to_string(request.body.size()),
                                 }));
        EXPECT_EQ(body[1], c.u);
        EXPECT_EQ(body[3], c.auth);
        // The password field is percent-decoded, must then be plain base64, and decodes to
        // "N:password". N is checked only to be one to three digits and at most 255.
        std::string base64, wrapped;
        ASSERT_TRUE(PercentDecode(body[2], base64));
        EXPECT_EQ(base64.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        ASSERT_TRUE(DecodeBase64(base64, wrapped));
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(wrapped, parts, std::regex("(\\d{1,3}):(.*)")));
        EXPECT_LE(std::stoi(parts[1]), 255);
        // Auth mode 1 sends dynamicPassword ("one-time"); the other modes send password.
        EXPECT_EQ(parts[2], c.password);
    }
    EXPECT_TRUE(m_messages.empty());
}

// Reads the success answer line by line: label, token, a string value, then a number. The number
// line " 42z" still gives 42, and the extra "more" line is ignored.
TEST_F(LoginTest, SuccessFillsTheSessionFields) {
    RawHttpServer server(RawHttpServer::Answer(
        200, "success\r\n\xE5\xBC\xA0[x]\r\ntok+1\r\nval\r\n 42z\r\nmore\r\n"));
    ASSERT_TRUE(server.ok());
    UseServer(server.port());
    EXPECT_EQ(Login(), 1);
    // The label's UTF-8 bytes come back as the single character U+5F20 followed by "[x]".
    EXPECT_EQ(g_appState.userLabel, CString(u"\u5F20[x]"));
    EXPECT_EQ(g_appState.sessionToken, CString(u"tok+1"));
    EXPECT_EQ(g_appState.loginStatus, 1);
    EXPECT_EQ(theApp.m_strLoginValue, CString(u"val"));
    EXPECT_EQ(theApp.m_nLoginValue, 42);
    EXPECT_TRUE(m_messages.empty());
}

// An empty line leaves the label, token and number as they were. loginStatus still becomes 1 (here
// from 2), and m_strLoginValue is cleared.
TEST_F(LoginTest, EmptyLinesKeepEarlierValues) {
    RawHttpServer server(RawHttpServer::Answer(200, "success\r\n\r\n\r\n\r\n\r\n"));
    ASSERT_TRUE(server.ok());
    UseServer(server.port());
    g_appState.userLabel = u"earlier";
    g_appState.sessionToken = u"T";
    g_appState.loginStatus = 2;
    theApp.m_nLoginValue = 7;
    theApp.m_strLoginValue = u"stale";
    EXPECT_EQ(Login(), 1);
    EXPECT_EQ(g_appState.userLabel, CString(u"earlier"));
    EXPECT_EQ(g_appState.sessionToken, CString(u"T"));
    EXPECT_EQ(g_appState.loginStatus, 1);
    EXPECT_EQ(theApp.m_nLoginValue, 7);
    EXPECT_EQ(theApp.m_strLoginValue, CString()); // emptied by every login
}

class LoginDemoTest : public ProtocolFixture {
protected:
    // Starts the demo server with the given arguments and points the client at its port. A failed
    // start is a fatal failure, so callers wrap Start in ASSERT_NO_FATAL_FAILURE.
    void Start(std::vector<std::string> args = {}) {
        m_demo = std::make_unique<DemoServer>(std::move(args));
        ASSERT_TRUE(m_demo->ok()) << m_demo->error();
        UseServer(m_demo->port());
    }
    std::unique_ptr<DemoServer> m_demo;
};

TEST_F(LoginDemoTest, AcceptedUsers) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        std::u16string user, password;
        int authMode;
        std::u16string label;
        int number;
    } cases[] = {
        {u"user01", u"pass01", 0, u"演示用户[测试部]", 1},
        {u"张三", u"123456", 0, u"张三[研发部]", 2},
        {u"li si", u"pass 02", 0, u"李四[财务部]", 3},
        {u"li si", u"888888", 1, u"李四[财务部]", 3},
    };
    for (const Case& c : cases) {
        // The token and status are cleared before each case, so each check proves that this login
        // set them.
        g_appState.sessionToken.Empty();
        g_appState.loginStatus = 0;
        g_appState.userName = c.user.c_str();
        g_appState.authMode = c.authMode;
        (c.authMode == 1 ? g_appState.dynamicPassword : g_appState.password) = c.password.c_str();
        EXPECT_EQ(Login(), 1) << Utf8(c.user.c_str());
        EXPECT_EQ(g_appState.loginStatus, 1);
        EXPECT_FALSE(g_appState.sessionToken.IsEmpty());
        EXPECT_EQ(g_appState.userLabel, CString(c.label.c_str()));
        EXPECT_EQ(theApp.m_nLoginValue, c.number);
        EXPECT_EQ(theApp.m_strLoginValue.GetLength(), 5); // U0001...
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LoginDemoTest, SuccessWithoutTokenLeavesTheClientOffline) {
    // Defines user u1 with password pw and has the server answer success without a token for u1.
    ASSERT_NO_FATAL_FAILURE(Start({"--user", "u1:pw", "--no-token-user", "u1"}));
    g_appState.userName = u"u1";
    g_appState.password = u"pw";
    // Login still returns 1 and shows no message, but the client stays offline with loginStatus 0.
    EXPECT_EQ(Login(), 1);
    EXPECT_EQ(g_appState.loginStatus, 0);
    EXPECT_TRUE(g_appState.sessionToken.IsEmpty());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(LoginDemoTest, FailuresAreShownAndReturnZero) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const int closed = RawHttpServer::ClosedPort();
    // The unreachable message names the base URL built from the closed port and the "oa" context.
    // It is widened to UTF-16 character by character, which works because it is ASCII.
    const std::string closedBase = "http://127.0.0.1:" + std::to_string(closed) + "/oa";
    const std::u16string connectText =
        u"服务器连接错误？\r\n1、在登录窗口的高级设置中，检查服务器参数的设置。\r\n2、请确认OA服务"
        u"器是否启动。"
        u"\r\n3、检查" +
        std::u16string(closedBase.begin(), closedBase.end()) +
        u"是否能访问OA，\r\n     不能则服务器参数设置错误或者服务器未启动。"
        u"\r\n4、OA登录页面有客户端设置说明，请参考里边参数设置。";
    struct Case {
        const char* what;
        int port;
        const char16_t* context;
        const char16_t* password;
        std::u16string text;
    } cases[] = {
        {"refused", m_demo->port(), u"oa", u"wrong", u"用户名或密码错误"},
        {"status 404", m_demo->port(), u"nope", u"pass01",
         u"OA服务器访问失败，可能服务器端未安装。\r\n错误编号：404"},
        {"unreachable", closed, u"oa", u"pass01", connectText},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that exactly one message, of type MB_OK, must come from each
        // failure.
        m_messages.clear();
        UseServer(c.port, c.context);
        g_appState.userName = u"user01";
        g_appState.password = c.password;
        EXPECT_EQ(Login(), 0) << c.what;
        EXPECT_EQ(g_appState.loginStatus, 0);
        EXPECT_TRUE(g_appState.sessionToken.IsEmpty());
        ASSERT_EQ(m_messages.size(), 1u) << c.what;
        EXPECT_EQ(m_messages[0].text, c.text) << c.what;
        EXPECT_EQ(m_messages[0].caption, kCaption);
        EXPECT_EQ(m_messages[0].type, static_cast<UINT>(MB_OK));
    }
}
