// The new-message check and its timer: the GET on the wire, the table of
// answers, recovery after a failed check, and the timer's period.
#include "app/TallowbirdApp.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "support/DemoServer.h"
#include "support/ProtocolFixture.h"
#include "support/ProtocolTestUtil.h"
#include "support/RawHttpServer.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

using namespace pinewick::test;

namespace {

// Fixture for the message-check tests; its TearDown stops whatever check or blink timer a test
// left running, so none outlives it.
class MessageCheckTest : public ProtocolFixture {
protected:
    void TearDown() override {
        // An id of 0 means that timer was never started, so only non-zero ids are killed, before
        // the base fixture's own TearDown runs.
        for (UINT_PTR id : {g_appState.checkTimerId, g_appState.blinkTimerId})
            if (id != 0)
                KillTimer(nullptr, id);
        ProtocolFixture::TearDown();
    }
};

// Keeps only the timers whose callback is OnCheckTimer, so a blink timer set with NoOp is never
// counted as a check timer.
std::vector<platform::test::TimerInfo> CheckTimers() {
    std::vector<platform::test::TimerInfo> found;
    for (const auto& timer : platform::test::Timers())
        if (timer.proc == &OnCheckTimer)
            found.push_back(timer);
    return found;
}

// A callback that does nothing, for the blink timer that the tick test starts by hand.
void CALLBACK NoOp(HWND, UINT, UINT_PTR, DWORD) {}

} // namespace

TEST_F(MessageCheckTest, GetOnTheWire) {
    RawHttpServer server(RawHttpServer::Answer(200, "success\r\n1\r\n"));
    ASSERT_TRUE(server.ok());
    UseServer(server.port());
    // The token holds '+', '/', '=', a space and a CJK character, so the expected query shows each
    // of them percent-encoded as UTF-8 bytes.
    g_appState.sessionToken = u"a+b/c=d \u5F20";
    EXPECT_EQ(CheckNewMessages(), 1);
    // Exactly one request: a successful check makes no second call.
    ASSERT_EQ(server.requests().size(), 1u);
    RawRequest request = SplitRequest(server.requests()[0]);
    EXPECT_EQ(
        request.lines,
        (std::vector<std::string>{
            "GET /oa/client.do?method=newMessage&enc=UTF-8&t=a%2Bb%2Fc%3Dd%20%E5%BC%A0 HTTP/1.1",
            "Host: 127.0.0.1:" + std::to_string(server.port()),
            "User-Agent: HttpClient",
        }));
    EXPECT_EQ(request.body, "");
}

TEST_F(MessageCheckTest, TableOfAnswers) {
    // Status text for every answer that is not a usable "success" with a count line.
    const std::u16string tokenError = u"提交的TOKEN参数格式错误";
    // Traced rows: a 500 fails even with a good body, and "Success" fails because the match is
    // case-sensitive. " 12abc" yields 12 and "none" yields 0, while the status text quotes the
    // line as sent. A non-empty third line gives the "您有…" text, and an empty or absent one gives
    // "已登录".
    struct Case {
        std::string answer; // raw bytes; empty: the server's port is closed
        int loginStatus;
        std::u16string statusText;
        int count;
    } cases[] = {
        {RawHttpServer::Answer(500, "success\r\n3\r\nx\r\n"), 2, tokenError, 0},
        {RawHttpServer::Answer(200, "failed\r\n3\r\n"), 2, tokenError, 0},
        {RawHttpServer::Answer(200, "Success\r\n3\r\n"), 2, tokenError, 0},
        {RawHttpServer::Answer(200, ""), 2, tokenError, 0},
        {RawHttpServer::Answer(200, "success\r\n"), 2, tokenError, 0},
        {RawHttpServer::Answer(200, "success\r\n\r\nx\r\n"), 2, tokenError, 0},
        {RawHttpServer::Answer(200, "success\r\n0\r\nnewest\r\n"), 1, u"您有0条最新消息", 0},
        {RawHttpServer::Answer(200, "success\r\n5\r\n"), 1, u"已登录", 5},
        {RawHttpServer::Answer(200, "success\r\n5\r\n\r\nignored\r\n"), 1, u"已登录", 5},
        {RawHttpServer::Answer(200, "success\r\n-2\r\nx\r\n"), 1, u"您有-2条最新消息", -2},
        {RawHttpServer::Answer(200, "success\r\n 12abc\r\nx\r\n"), 1, u"您有 12abc条最新消息", 12},
        {RawHttpServer::Answer(200, "success\r\nnone\r\nx\r\n"), 1, u"您有none条最新消息", 0},
        {"", 2, u"服务器连接错误", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<RawHttpServer> server;
        if (c.answer.empty()) {
            UseServer(RawHttpServer::ClosedPort());
        } else {
            server = std::make_unique<RawHttpServer>(c.answer);
            ASSERT_TRUE(server->ok());
            UseServer(server->port());
        }
        g_appState.sessionToken = u"T1";
        // Each row starts from the opposite status and a marker text, so a check that wrote
        // nothing would fail the assertions.
        g_appState.loginStatus = c.loginStatus == 1 ? 2 : 1;
        g_appState.statusText = u"before";
        EXPECT_EQ(CheckNewMessages(), c.count) << c.answer;
        EXPECT_EQ(g_appState.loginStatus, c.loginStatus) << c.answer;
        EXPECT_EQ(g_appState.statusText, CString(c.statusText.c_str())) << c.answer;
        // No answer, good or bad, changes the stored token.
        EXPECT_EQ(g_appState.sessionToken, CString(u"T1"));
    }
    EXPECT_TRUE(m_messages.empty()); // a check never shows a message box
}

TEST_F(MessageCheckTest, FailedCheckThenGoodOneRestoresOnlineWithTheSameToken) {
    // The demo server starts with two messages waiting, so every good check here expects 2.
    DemoServer demo({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    UseServer(demo.port());
    g_appState.userName = u"user01";
    g_appState.password = u"pass01";
    ASSERT_EQ(Login(), 1);
    const CString token = g_appState.sessionToken;
    ASSERT_FALSE(token.IsEmpty());

    EXPECT_EQ(CheckNewMessages(), 2);
    EXPECT_EQ(g_appState.loginStatus, 1);

    // Only the port changes, which makes the check fail to connect while the session stays valid
    // on the server.
    g_appState.port = RawHttpServer::ClosedPort(); // the network goes away
    EXPECT_EQ(CheckNewMessages(), 0);
    EXPECT_EQ(g_appState.loginStatus, 2);
    EXPECT_EQ(g_appState.statusText, CString(u"服务器连接错误"));

    g_appState.port = demo.port();
    // With the port restored, the same token works again without a new login.
    EXPECT_EQ(CheckNewMessages(), 2);
    EXPECT_EQ(g_appState.loginStatus, 1);
    EXPECT_EQ(g_appState.sessionToken, token);
    EXPECT_EQ(g_appState.statusText.Left(2), CString(u"您有"));

    // A session the server no longer knows fails with the token text.
    demo.endSessions();
    EXPECT_EQ(CheckNewMessages(), 0);
    EXPECT_EQ(g_appState.loginStatus, 2);
    EXPECT_EQ(g_appState.statusText, CString(u"提交的TOKEN参数格式错误"));

    auto requests = demo.requests();
    ASSERT_GE(requests.size(), 4u);
    // Request 0 is the login; every check after it sent the token from that login in "t".
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].param("t"), Utf8(token));
}

// Period in milliseconds is minutes × 60000, raised to at least 60000 and capped at 0x7FFFFFFF.
// For example, 3 gives 180000, 0 and -5 give 60000, and 100000 × 60000 = 6,000,000,000 exceeds the
// cap.
TEST_F(MessageCheckTest, StartCheckTimerKeepsOneTimerWithTheConfiguredPeriod) {
    struct Case {
        int minutes;
        UINT periodMs;
    } cases[] = {
        {3, 180000u},
        {10, 600000u},
        {1, 60000u},
        // Hand-edited values below one minute run at the minimum, never continuously.
        {0, 60000u},
        {-5, 60000u},
        // Far beyond what a timer can count: the longest period.
        {100000, 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        g_appState.checkIntervalMinutes = c.minutes;
        // Called twice to show that a second start replaces the timer instead of adding one.
        StartCheckTimer();
        StartCheckTimer();
        auto timers = CheckTimers();
        ASSERT_EQ(timers.size(), 1u) << c.minutes;
        EXPECT_EQ(timers[0].id, g_appState.checkTimerId);
        EXPECT_EQ(timers[0].elapseMs, c.periodMs) << c.minutes;
    }
}

// One tick of the check timer runs a single check, kills the blink timer and clears its id, and
// leaves the check timer in place.
TEST_F(MessageCheckTest, TimerTickChecksAndStopsTheBlink) {
    RawHttpServer server(RawHttpServer::Answer(200, "success\r\n4\r\nx\r\n"));
    ASSERT_TRUE(server.ok());
    UseServer(server.port());
    g_appState.sessionToken = u"T";
    StartCheckTimer();
    g_appState.blinkTimerId = SetTimer(nullptr, 2, 1000, NoOp);
    const UINT_PTR blink = g_appState.blinkTimerId;
    ASSERT_NE(blink, 0u);

    ASSERT_TRUE(platform::test::FireTimer(g_appState.checkTimerId));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(g_appState.loginStatus, 1);
    EXPECT_EQ(g_appState.statusText, CString(u"您有4条最新消息"));
    EXPECT_EQ(g_appState.blinkTimerId, 0u);
    for (const auto& timer : platform::test::Timers())
        EXPECT_NE(timer.id, blink);
    EXPECT_EQ(CheckTimers().size(), 1u); // the check timer keeps running
}
