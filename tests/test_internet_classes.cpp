// The internet classes on real sockets: what goes on the wire, redirects,
// cookies, and every network failure reported as CInternetException*.
#include "afx/CurlLibrary.h"
#include "afx/Inet.h"
#include "afx/InternetTestSeams.h"
#include "afx/String.h"
#include "support/HostileFront.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <fstream>

#include <chrono>
#include <functional>
#include <memory>

using pinewick::test::RawHttpServer;
using pinewick::test::SplitRequest;

namespace {

CString Url(int port, const char16_t* path) {
    CString url;
    url.Format(u"http://127.0.0.1:%d%s", port, path);
    return url;
}

std::string HostLine(int port) { return "Host: 127.0.0.1:" + std::to_string(port); }

// Runs the request and returns the error number of the CInternetException it
// threw, or 0 when it did not throw one.
DWORD ErrorOf(const std::function<void()>& request) {
    try {
        request();
    } catch (CException* e) {
        auto* internet = dynamic_cast<CInternetException*>(e);
        // Any other CException still ends in a failed comparison, because 1 matches none of the
        // expected error numbers, and the EXPECT_TRUE below also reports it.
        DWORD error = internet ? internet->m_dwError : 1;
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CInternetException)));
        // Exceptions are caught by pointer, so the catcher must Delete them or each case leaks
        // one.
        e->Delete();
        return error;
    }
    return 0;
}

std::string ReadAll(CHttpFile* file) {
    std::string body;
    // The small buffer forces several Read calls on most bodies. "hello\r\n" fills it exactly
    // once, so the loop also proves that a further Read returns 0 at the end.
    char chunk[7];
    for (UINT n; (n = file->Read(chunk, sizeof chunk)) > 0;)
        body.append(chunk, n);
    return body;
}

} // namespace

// OpenURL must pass the path and query through untouched, keeping %2B encoded. It must add no
// headers beyond Host and User-Agent, and the agent is the session's first argument.
TEST(InternetClasses, UrlFetchSendsOnlyHostAndAgent) {
    RawHttpServer server(RawHttpServer::Answer(200, "hello\r\n"));
    ASSERT_TRUE(server.ok());
    CInternetSession session(u"HttpClient", 1, PRE_CONFIG_INTERNET_ACCESS);
    std::unique_ptr<CHttpFile> file(
        session.OpenURL(Url(server.port(), u"/oa/client.do?method=x&t=a%2Bb"), 1,
                        INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0));
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadAll(file.get()), "hello\r\n");
    file->Close();
    // Reading after Close returns 0 bytes rather than throwing.
    EXPECT_EQ(file->Read(&status, 1), 0u);

    ASSERT_EQ(server.requests().size(), 1u);
    auto request = SplitRequest(server.requests()[0]);
    // The lines are compared as a whole, so any extra or reordered header fails the test.
    EXPECT_EQ(request.lines, (std::vector<std::string>{
                                 "GET /oa/client.do?method=x&t=a%2Bb HTTP/1.1",
                                 HostLine(server.port()),
                                 "User-Agent: HttpClient",
                             }));
    EXPECT_EQ(request.body, "");
}

// libcurl and the libraries it brings are mapped only while requests run: a
// few idle moments after the last one they are gone from the process, and
// the next request loads them again.
TEST(InternetClasses, LibcurlIsGivenBackBetweenRequests) {
    // Shortens the idle delay before libcurl is dropped so the wait below ends quickly. The
    // setting is put back to 0 at the end of the test.
    platform::test::SetCurlIdleUnload(200);
    // Reports whether any mapping of this process names the library, by scanning /proc/self/maps
    // line by line.
    auto mapped = [](const std::string& library) {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(library) != std::string::npos)
                return true;
        return false;
    };
    RawHttpServer server(RawHttpServer::Answer(200, "hello"));
    ASSERT_TRUE(server.ok());
    CInternetSession session(u"HttpClient", 1, PRE_CONFIG_INTERNET_ACCESS);
    // A second round shows that a request after unloading maps libcurl again and still works.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<CHttpFile> file(
            session.OpenURL(Url(server.port(), u"/"), 1, INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0));
        EXPECT_EQ(ReadAll(file.get()), "hello");
        // While the response is still held, libcurl has to be mapped.
        EXPECT_TRUE(mapped("/libcurl.so"));
        QElapsedTimer waited;
        waited.start();
        // Polls for up to 5 s. Events are handled in 50 ms slices so that work queued on this
        // thread can run while the test waits.
        while (mapped("/libcurl.so") && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(mapped("/libcurl.so"));
        EXPECT_FALSE(mapped("/libgnutls.so")) << "the libraries libcurl brought stay";
    }
    // Both rounds reached the server, one request each.
    EXPECT_EQ(server.requests().size(), 2u);
    platform::test::SetCurlIdleUnload(0);
}

TEST(InternetClasses, PostSendsHeaderLinesAsGivenAndTheBody) {
    // A 404 answer still yields a readable file with its status, not an exception.
    RawHttpServer server(RawHttpServer::Answer(404, "gone"));
    ASSERT_TRUE(server.ok());
    CInternetSession session(u"Agent X");
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(u"127.0.0.1", static_cast<INTERNET_PORT>(server.port())));
    std::unique_ptr<CHttpFile> file(connection->OpenRequest(HTTP_VERB_POST, u"/p?q=1"));
    const std::string body = "a=1&b=%20";
    // Headers are sent exactly as written, with no space added after the colon.
    file->AddRequestHeaders(u"Content-Type:text/x-one\r\nX-Two:2\r\n");
    // Present already: left out by ADD_IF_NEW, taken by REPLACE.
    file->AddRequestHeaders(u"content-type:text/ignored\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    file->AddRequestHeaders(u"X-Two:3\r\n", HTTP_ADDREQ_FLAG_REPLACE);
    // The announced length becomes the Content-Length header. Here it is 9, the size of
    // "a=1&b=%20", and the following Write sends exactly that many bytes.
    file->SendRequestEx(static_cast<DWORD>(body.size()));
    file->Write(body.data(), static_cast<UINT>(body.size()));
    file->EndRequest();
    DWORD status = 0;
    file->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 404u);
    EXPECT_EQ(ReadAll(file.get()), "gone");

    ASSERT_EQ(server.requests().size(), 1u);
    auto request = SplitRequest(server.requests()[0]);
    // Requests made this way go out as HTTP/1.0, while OpenURL above sends HTTP/1.1.
    EXPECT_EQ(request.lines, (std::vector<std::string>{
                                 "POST /p?q=1 HTTP/1.0",
                                 HostLine(server.port()),
                                 "User-Agent: Agent X",
                                 "Content-Type:text/x-one",
                                 "X-Two:3",
                                 "Content-Length: 9",
                             }));
    EXPECT_EQ(request.body, body);
}

TEST(InternetClasses, RedirectsAreFollowedWithoutCookies) {
    RawHttpServer server([](const std::string& raw) -> std::optional<std::string> {
        // rfind at position 0 is a prefix test: only requests for /start get the 302 that also
        // sets a cookie.
        if (raw.rfind("GET /start", 0) == 0)
            return RawHttpServer::Answer(302, "",
                                         "Location: /final\r\nSet-Cookie: s=1; Path=/\r\n");
        return RawHttpServer::Answer(200, "final");
    });
    ASSERT_TRUE(server.ok());
    CInternetSession session(u"HttpClient");
    std::unique_ptr<CHttpFile> file(session.OpenURL(Url(server.port(), u"/start")));
    DWORD status = 0;
    file->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadAll(file.get()), "final");
    ASSERT_EQ(server.requests().size(), 2u);
    // The second request must be a GET for the Location target.
    EXPECT_EQ(server.requests()[1].rfind("GET /final HTTP/1.", 0), 0u) << server.requests()[1];
    // No "Cookie" text anywhere in the followed request means the cookie set by the 302 was not
    // sent back.
    EXPECT_EQ(server.requests()[1].find("Cookie"), std::string::npos);
}

TEST(InternetClasses, NetworkFailuresThrowInternetExceptions) {
    // An empty canned answer makes this server close each connection without replying.
    RawHttpServer hangsUp(std::string{}); // closes without a word
    ASSERT_TRUE(hangsUp.ok());
    // A port with nothing listening, so connecting to it is refused.
    const int closed = RawHttpServer::ClosedPort();
    struct Case {
        const char* what;
        std::function<void()> request;
        DWORD error;
    } cases[] = {
        {"refused connection",
         [&] { std::unique_ptr<CHttpFile>(CInternetSession().OpenURL(Url(closed, u"/"))); },
         ERROR_INTERNET_CANNOT_CONNECT},
        {"refused post",
         [&] {
             // Even when a refused connection surfaces during a POST's send, write and end steps,
             // it is reported as CANNOT_CONNECT.
             CInternetSession s(u"a");
             std::unique_ptr<CHttpConnection> c(
                 s.GetHttpConnection(u"127.0.0.1", static_cast<INTERNET_PORT>(closed)));
             std::unique_ptr<CHttpFile> f(c->OpenRequest(HTTP_VERB_POST, u"/x"));
             f->SendRequestEx(1);
             f->Write("x", 1);
             f->EndRequest();
         },
         ERROR_INTERNET_CANNOT_CONNECT},
        {"no answer at all",
         [&] { std::unique_ptr<CHttpFile>(CInternetSession().OpenURL(Url(hangsUp.port(), u"/"))); },
         ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"server name that is no host", [&] { CInternetSession().GetHttpConnection(u"a/b", 80); },
         ERROR_INTERNET_INVALID_URL},
        {"not a web address",
         [&] { std::unique_ptr<CHttpFile>(CInternetSession().OpenURL(u"file:///etc/passwd")); },
         ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"body shorter than announced",
         [&] {
             CInternetSession s(u"a");
             std::unique_ptr<CHttpConnection> c(s.GetHttpConnection(u"127.0.0.1", 1));
             std::unique_ptr<CHttpFile> f(c->OpenRequest(HTTP_VERB_POST, u"/x"));
             // Announces 5 bytes but writes 1. The expected error is INCORRECT_HANDLE_STATE, not
             // CANNOT_CONNECT, even though port 1 is the target.
             f->SendRequestEx(5);
             f->Write("x", 1);
             f->EndRequest();
         },
         ERROR_INTERNET_INCORRECT_HANDLE_STATE},
    };
    // Each failing case is labelled with its description.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.request), c.error) << c.what;
}

TEST(InternetClasses, AServerThatDripsBytesIsCutOffByTheTotalTime) {
    // A byte every 50 ms never lets the idle time (2 s) run out: only the
    // bound on the whole request ends it.
    pinewick::test::HostileFront front(pinewick::test::RawHttpServer::ClosedPort());
    ASSERT_TRUE(front.ok());
    front.misbehave("GET", pinewick::test::HostileFront::Drip(std::chrono::milliseconds(50)));
    // Per the comment above, the idle limit is 2 s and the whole request is bounded at 3 s.
    platform::test::SetInternetTimeouts(2000, 2000, 3000);
    auto start = std::chrono::steady_clock::now();
    DWORD error = ErrorOf(
        [&] { std::unique_ptr<CHttpFile>(CInternetSession().OpenURL(Url(front.port(), u"/"))); });
    auto waited = std::chrono::steady_clock::now() - start;
    // Defaults are restored before the checks so later tests do not run with these limits.
    platform::test::SetInternetTimeouts(0, 0, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // Waiting at least 2900 ms shows the 3 s total bound ended the request, not the 2 s idle
    // limit. The 10 s ceiling catches a request that was never cut off.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(InternetClasses, ServerThatNeverAnswersEndsInATimeout) {
    // Returning nullopt means this server never answers, while it still records the request.
    RawHttpServer silent([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(silent.ok());
    platform::test::SetInternetTimeouts(2000, 1000);
    auto start = std::chrono::steady_clock::now();
    DWORD error = ErrorOf(
        [&] { std::unique_ptr<CHttpFile>(CInternetSession().OpenURL(Url(silent.port(), u"/"))); });
    auto waited = std::chrono::steady_clock::now() - start;
    platform::test::SetInternetTimeouts(0, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
    // Ended by the shortened idle time, far before the 30 s default.
    EXPECT_LT(waited, std::chrono::seconds(20));
    // The request reached the server exactly once, so the timeout did not trigger a retry.
    EXPECT_EQ(silent.requests().size(), 1u);
}
