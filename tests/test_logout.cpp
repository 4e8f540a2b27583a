// The logout on the wire: the exact GET for port 80 and for any other port,
// nothing else sent, every failure silent.
#include "protocol/Logout.h"
#include "afx/InternetTestSeams.h"
#include "support/ProtocolFixture.h"
#include "support/ProtocolTestUtil.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace pinewick::test;

namespace {

// The fixture provides UseServer, the application state and the m_messages list that records any
// message shown.
class LogoutTest : public ProtocolFixture {};

} // namespace

TEST_F(LogoutTest, TheGetNamesThePortUnlessItIs80AndCarriesNoTokenOrHeaders) {
    // Both servers give the same 200 answer; the body plays no part.
    const std::string answer = RawHttpServer::Answer(200, "whatever\r\n");
    // Port 80 on a loopback address of its own (needs root).
    RawHttpServer standard([&](const std::string&) { return std::optional<std::string>(answer); },
                           "127.45.67.89", 80);
    // This server listens on a port of its own choosing.
    RawHttpServer other(answer);
    ASSERT_TRUE(other.ok());
    struct Case {
        RawHttpServer* server;
        const char16_t* host;
        int port;
        // The Host header names the port only when it is not 80.
        std::string hostHeader;
    } cases[] = {
        {&standard, u"127.45.67.89", 80, "Host: 127.45.67.89"},
        {&other, u"127.0.0.1", other.port(), "Host: 127.0.0.1:" + std::to_string(other.port())},
    };
    for (const Case& c : cases) {
        // Without root the port-80 server cannot listen. That case is marked failed and skipped,
        // while the other still runs.
        if (!c.server->ok()) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot listen on port 80 (run as root)";
            continue;
        }
        g_appState.server = c.host;
        g_appState.port = c.port;
        g_appState.context = u"oa";
        // A token is set so the checks can show it is not sent.
        g_appState.sessionToken = u"secret-token";
        EXPECT_EQ(Logout(), 1);
        ASSERT_EQ(c.server->requests().size(), 1u);
        RawRequest request = SplitRequest(c.server->requests()[0]);
        // Exactly three lines: the request line, Host and User-Agent, with no cookie or token
        // header.
        EXPECT_EQ(request.lines, (std::vector<std::string>{"GET /oa/client.do?method=logout HTTP/1.1",
                                                           c.hostHeader, "User-Agent: HttpClient"}));
        EXPECT_EQ(request.body, "");
    }
    EXPECT_TRUE(m_messages.empty());
}

// A 500 still returns 1. Only a connection that fails, or gets no answer, returns 0.
TEST_F(LogoutTest, AnyStatusCountsAsDoneAndAFailureIsSilent) {
    RawHttpServer refused(RawHttpServer::Answer(500, "no"));
    ASSERT_TRUE(refused.ok());
    UseServer(refused.port());
    EXPECT_EQ(Logout(), 1);

    UseServer(RawHttpServer::ClosedPort());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Logout(), 0);
    // A refused connection must fail fast rather than wait for a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // A server that accepts and never answers holds the exit only as long as
    // the time-outs allow.
    platform::test::SetInternetTimeouts(500, 1000);
    RawHttpServer silent([](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(silent.ok());
    UseServer(silent.port());
    EXPECT_EQ(Logout(), 0);
    platform::test::SetInternetTimeouts(0, 0);
    EXPECT_TRUE(m_messages.empty());
}
