// The demo OA server over real loopback sockets: the answers the client relies on,
// the pages its browser view loads, and the record the other tests read.
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using pinewick::test::DemoServer;
using pinewick::test::RecordedRequest;

namespace {

// The two header lines the client sends with its login and checkInfo posts.
const char kHeaderBlock[] =
    "Content-Type:application/x-www-form-urlencoded\r\npinewick:ambervale\r\n";

// A parsed reply. received is set only when the bytes start with "HTTP/1." and contain the blank
// line that ends the head. head stops before that blank line, and body is everything after it.
struct Answer {
    bool received = false;
    int status = 0;
    std::string head;
    std::string body;

    // Body lines without their CR LF, as the client reads them.
    std::vector<std::string> lines() const {
        // Splits on LF and strips one CR from each line. A final line break adds no empty entry,
        // so "success\r\n2\r\n" gives {"success", "2"}; empty lines in the middle are kept.
        std::vector<std::string> result;
        size_t start = 0;
        while (start < body.size()) {
            size_t end = body.find('\n', start);
            if (end == std::string::npos)
                end = body.size();
            std::string line = body.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            result.push_back(line);
            start = end + 1;
        }
        return result;
    }
    std::string line(size_t index) const {
        // Past the end it returns an empty string, so a missing line reads the same as an empty
        // one.
        const auto all = lines();
        return index < all.size() ? all[index] : std::string();
    }
};

// Sends raw bytes and reads until the server closes the connection (or the wait ends:
// the connection is not half-closed after sending, as the server takes that for a
// vanished peer).
Answer Exchange(int port, const std::string& request, int waitSeconds = 20) {
    Answer answer;
    // SOCK_CLOEXEC keeps the socket from being inherited across exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    // Both timeouts bound every send and recv. A recv that times out returns -1 and ends the read
    // loop, so a server that stops answering cannot hang the test.
    timeval timeout{waitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return answer;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
        // SIGPIPE, which would end the test process.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may refuse before reading everything; read its answer anyway
        sent += static_cast<size_t>(n);
    }
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        // A kept-alive connection stays open: stop once the announced body is here.
        static const std::regex length("\r\nContent-Length: *([0-9]+)\r\n", std::regex::icase);
        const size_t end = data.find("\r\n\r\n");
        std::smatch match;
        // The head keeps the last header's CR LF (end + 2), so the pattern's trailing CR LF can
        // match the last header too. Until the blank line arrives the head is empty and nothing
        // matches.
        const std::string head = end == std::string::npos ? std::string() : data.substr(0, end + 2);
        // Stops once the head, the blank line and the announced body have all arrived. With the
        // blank line at offset 100 and Content-Length 7, that is 100 + 4 + 7 = 111 bytes.
        if (std::regex_search(head, match, length) &&
            data.size() >= end + 4 + std::stoul(match[1].str()))
            break;
    }
    close(fd);
    const size_t headEnd = data.find("\r\n\r\n");
    // rfind from position 0 is a prefix test; anything that does not start as an HTTP/1.x status
    // line counts as no answer.
    if (data.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos)
        return answer;
    answer.received = true;
    // Offset 9 skips "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::atoi(data.c_str() + 9);
    answer.head = data.substr(0, headEnd);
    answer.body = data.substr(headEnd + 4);
    return answer;
}

// Adds Connection: close after any extra headers, so the reply ends with the connection.
Answer Get(int port, const std::string& target, const std::string& headers = "") {
    return Exchange(port, "GET " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: HttpClient\r\n" +
                              headers + "Connection: close\r\n\r\n");
}

// A post the way the client makes it: HTTP/1.0 with the header block.
Answer Post(int port, const std::string& path, const std::string& body,
            const std::string& headers = kHeaderBlock) {
    // Content-Length is the byte count of body. Passing "" as headers drops the client's header
    // block, as the record test does.
    return Exchange(port, "POST " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Pinewick\r\n" + headers +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The client's percent-encoding: letters, digits and '()*-._ pass, every other byte is %XX.
std::string EncodeText(const std::string& text) {
    // Works on bytes, so every byte of a UTF-8 character is escaped on its own; "a b" becomes
    // "a%20b".
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            std::string("'()*-._").find(c) != std::string::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
    }
    return out;
}

// Standard Base64 with '=' padding. Every three bytes make four characters; one leftover byte
// makes two characters plus "==", and two leftover bytes make three plus "=".
std::string Base64(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // The loop takes whole groups only. For "17:pass01", nine bytes, it ends at i = 9 with nothing
    // left to pad.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63],
                alphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// The login body as the client builds it: the name encoded twice, the password wrapped
// as Base64 of "<r>:<password>" and escaped.
std::string LoginBody(const std::string& user, const std::string& password,
                      const std::string& auth = "static", int r = 17) {
    // The double encoding turns each '%' from the first pass into "%25", so "a b" goes out as
    // "a%2520b". The Base64 text is escaped too, since '+', '/' and '=' are not in the passing
    // set.
    return "method=login&u=" + EncodeText(EncodeText(user)) +
           "&kec=2&ip=&enc=UTF-8&p=" + EncodeText(Base64(std::to_string(r) + ":" + password)) +
           "&auth=" + auth;
}

// The session cookie an answer sets, split into "OASESSION=<value>" and its attributes;
// both empty when it sets none.
std::pair<std::string, std::string> SessionCookie(const Answer& answer) {
    // Matches only the first Set-Cookie for OASESSION, in any letter case, and the value stops at
    // ';' or CR. "OASESSION=AB; Path=/oa; HttpOnly" gives {"OASESSION=AB", "; Path=/oa;
    // HttpOnly"}.
    static const std::regex header("\r\nSet-Cookie: (OASESSION=[^;\r]*)([^\r]*)",
                                   std::regex::icase);
    const std::string head = answer.head + "\r\n";
    std::smatch match;
    if (!std::regex_search(head, match, header))
        return {};
    return {match[1].str(), match[2].str()};
}

// Returns the first title's text, or an empty string when the page has none.
std::string PageTitle(const Answer& page) {
    std::smatch match;
    static const std::regex title("<title>([^<]*)</title>");
    return std::regex_search(page.body, match, title) ? match[1].str() : std::string();
}

// The message links of a message list: each item's href (unescaped) and markup.
std::vector<std::pair<std::string, std::string>> MessageLinks(const Answer& page) {
    // Only an anchor placed directly in a list item, with "/message?" in its href, counts. The
    // lazy group stops at the first "</a></li>". Because '.' does not match a line break, each
    // item must sit on one line.
    static const std::regex item("<li><a href=\"([^\"]*/message\\?[^\"]*)\"([^>]*)>(.*?)</a></li>");
    std::vector<std::pair<std::string, std::string>> links;
    for (auto it = std::sregex_iterator(page.body.begin(), page.body.end(), item);
         it != std::sregex_iterator(); ++it) {
        // The href's "&amp;" becomes '&' so the link can be requested as it stands. The second
        // part joins the anchor's attributes and text, so target, sender, title and time can be
        // searched in one string.
        links.emplace_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"),
                           (*it)[2].str() + ">" + (*it)[3].str());
    }
    return links;
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Advancing by one position also counts overlapping matches.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool IsLettersAndDigits(const std::string& text) {
    // Empty text is refused, so a missing token or session id fails the check.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Runs the server binary directly and returns its exit status and output.
int RunServerBinary(const std::string& args, std::string& output) {
    // stderr is folded into the output so that error text can be checked or printed.
    FILE* pipe = popen(
        (std::string(PINEWICK_BIN_DIR "/pinewick-demo-server ") + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // Returns -1 when the process did not exit normally, the same value as when popen failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DemoServerTest : public ::testing::Test {
protected:
    static std::vector<std::string> Args() {
        // Users are given as name:password with an optional label. In the login cases "a b"
        // answers with its own name where no label is given, and "x\:y" logs in with the password
        // "x:y". notoken is listed as a user and then named by --no-token-user. 654321 is the
        // dynamic password the Dynamic case uses.
        return {"--user",
                "user01:pass01:演示用户[测试部]",
                "--user",
                "张三:123456:张三[研发部]",
                "--user",
                "a b:p w",
                "--user",
                "colon:x\\:y:冒号",
                "--user",
                "notoken:nt",
                "--no-token-user",
                "notoken",
                "--dynamic-password",
                "654321",
                "--initial-messages",
                "2",
                "--message-interval-seconds",
                "0"};
    }

    // The member initialiser starts the server; a failed start stops the test with the server's
    // error.
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }

    std::string LoginToken(const std::string& user = "user01",
                           const std::string& password = "pass01") {
        const Answer answer = Post(server.port(), "/oa/client.do", LoginBody(user, password));
        EXPECT_EQ(answer.line(0), "success") << answer.body;
        return answer.line(2);
    }

    Answer NewMessage(const std::string& token) {
        // The token is percent-encoded, since tokens may hold characters such as '+' (see
        // SpecialTokensNeedEscapingInTheQuery).
        return Get(server.port(),
                   "/oa/client.do?method=newMessage&enc=UTF-8&t=" + EncodeText(token));
    }

    Answer CheckInfo(const std::string& token) {
        return Post(server.port(), "/oa/client.do",
                    "method=checkInfo&v=1.9&enc=UTF-8&t=" + EncodeText(token));
    }

    // Each test gets its own server with these users, so sessions and read messages do not carry
    // over between tests.
    DemoServer server{Args()};
};

struct LoginCase {
    const char* name;
    std::string user;
    std::string password;
    std::string auth;
    // The number placed before ':' inside the Base64 password. 0 and 255 succeed here, while the
    // malformed-login test shows 300 and -1 refused.
    int r;
    bool success;
    std::string line2; // label on success, reason on failure
    bool token;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginTest : public DemoServerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, AnswersLikeTheOaServer) {
    const LoginCase& c = GetParam();
    const Answer answer =
        Post(server.port(), "/oa/client.do", LoginBody(c.user, c.password, c.auth, c.r));
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
    EXPECT_NE(answer.body.find("\r\n"), std::string::npos) << "lines end in CR LF";
    EXPECT_EQ(answer.line(0), c.success ? "success" : "failed") << answer.body;
    EXPECT_EQ(answer.line(1), c.line2);
    if (!c.success)
        return;
    if (c.token)
        EXPECT_TRUE(IsLettersAndDigits(answer.line(2))) << answer.line(2);
    else
        EXPECT_EQ(answer.line(2), "");
    EXPECT_FALSE(answer.line(3).empty());
    EXPECT_TRUE(std::regex_match(answer.line(4), std::regex("-?[0-9]+"))) << answer.line(4);
}

// The name function gives each case its test name, so names must be unique and made of identifier
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginTest,
    ::testing::Values(
        LoginCase{"Static", "user01", "pass01", "static", 17, true, "演示用户[测试部]", true},
        LoginCase{"PrefixZero", "user01", "pass01", "static", 0, true, "演示用户[测试部]", true},
        LoginCase{"Prefix255", "user01", "pass01", "static", 255, true, "演示用户[测试部]", true},
        LoginCase{"ChineseName", "张三", "123456", "static", 3, true, "张三[研发部]", true},
        LoginCase{"SpacesInNameAndPassword", "a b", "p w", "static", 9, true, "a b", true},
        LoginCase{"ColonInPassword", "colon", "x:y", "static", 42, true, "冒号", true},
        LoginCase{"Dynamic", "user01", "654321", "dynamic", 7, true, "演示用户[测试部]", true},
        LoginCase{"NoTokenUser", "notoken", "nt", "static", 5, true, "notoken", false},
        LoginCase{"WrongPassword", "user01", "pass02", "static", 1, false, "用户名或密码错误",
                  false},
        LoginCase{"UnknownUser", "nobody", "pass01", "static", 1, false, "用户名或密码错误", false},
        LoginCase{"NameCaseMatters", "USER01", "pass01", "static", 1, false, "用户名或密码错误",
                  false},
        LoginCase{"PasswordIsNotTrimmed", "user01", "pass01 ", "static", 1, false,
                  "用户名或密码错误", false},
        LoginCase{"DynamicWithSystemPassword", "user01", "pass01", "dynamic", 1, false,
                  "用户名或动态密码错误", false},
        LoginCase{"StaticWithDynamicPassword", "user01", "654321", "static", 1, false,
                  "用户名或密码错误", false}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

TEST_F(DemoServerTest, MalformedLoginsAreRefusedAndTheServerCarriesOn) {
    const std::string manyPercents(4000, '%');
    // Each body must still get a 200 with "failed" and a reason. The bodies cover missing fields,
    // broken escapes, a prefix that is out of range or absent, an unknown or missing auth, 4000
    // lone '%' signs and raw non-UTF-8 bytes.
    const std::vector<std::string> bodies = {
        "",
        "method=login",
        "method=login&u=user01&auth=static",
        "method=login&u=user01&p=%%%%%25zz&auth=static",
        "method=login&u=user01&p=" + EncodeText(Base64("300:pass01")) + "&auth=static",
        "method=login&u=user01&p=" + EncodeText(Base64("pass01")) + "&auth=static",
        "method=login&u=user01&p=" + EncodeText(Base64(":pass01")) + "&auth=static",
        "method=login&u=user01&p=" + EncodeText(Base64("-1:pass01")) + "&auth=static",
        "method=login&u=user01&p=" + EncodeText(Base64("1:pass01")) + "&auth=other",
        "method=login&u=user01&p=" + EncodeText(Base64("1:pass01")),
        "method=login&u=%ZZ%2&p=" + EncodeText(Base64("1:pass01")) + "&auth=static",
        "method=login&u=user01&p=" + manyPercents + "&auth=static",
        std::string("method=login&u=\xff\xfe&p=\x01\x02&auth=static"),
    };
    for (const std::string& body : bodies) {
        const Answer answer = Post(server.port(), "/oa/client.do", body);
        ASSERT_TRUE(answer.received) << body.substr(0, 80);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.line(0), "failed") << body.substr(0, 80);
        EXPECT_FALSE(answer.line(1).empty()) << "a reason for the user";
    }
    // A normal login afterwards shows the bad bodies left the server working.
    EXPECT_FALSE(LoginToken().empty());
}

TEST_F(DemoServerTest, NewMessageCountsUnreadMessagesOfTheSession) {
    const Answer answer = NewMessage(LoginToken());
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.status, 200);
    ASSERT_EQ(answer.line(0), "success") << answer.body;
    // 2 is the --initial-messages value from Args.
    EXPECT_EQ(answer.line(1), "2");
    EXPECT_FALSE(answer.line(2).empty()) << "a third line while messages wait";
}

TEST_F(DemoServerTest, NewMessageRefusesUnknownMissingAndEndedTokens) {
    const std::string token = LoginToken();
    // Covers an unknown token, an empty one, an absent one, one with an extra character, and a
    // broken escape.
    const std::vector<std::string> targets = {
        "/oa/client.do?method=newMessage&enc=UTF-8&t=nosuchtoken",
        "/oa/client.do?method=newMessage&enc=UTF-8&t=",
        "/oa/client.do?method=newMessage&enc=UTF-8",
        "/oa/client.do?method=newMessage&enc=UTF-8&t=" + token + "x",
        "/oa/client.do?method=newMessage&enc=UTF-8&t=%ZZ",
    };
    for (const std::string& target : targets) {
        const Answer answer = Get(server.port(), target);
        ASSERT_TRUE(answer.received) << target;
        EXPECT_EQ(answer.line(0), "failed") << target;
        EXPECT_FALSE(answer.line(1).empty()) << target;
    }

    ASSERT_EQ(NewMessage(token).line(0), "success");
    // endSessions takes effect later. The check polls up to 500 times at 10 ms, about five
    // seconds, until a success turns into "failed".
    server.endSessions();
    // The signal is handled in the server's own time.
    Answer answer;
    for (int i = 0; i < 500 && (answer = NewMessage(token)).line(0) == "success"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answer.line(0), "failed");
}

TEST_F(DemoServerTest, CheckInfoPageCarriesThePortalSessionAndTheMessages) {
    const std::string token = LoginToken();
    const Answer page = CheckInfo(token);
    ASSERT_TRUE(page.received);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html; charset=UTF-8"), std::string::npos);
    EXPECT_NE(page.body.find("name=\"viewport\""), std::string::npos);
    EXPECT_NE(page.body.find("演示用户[测试部]"), std::string::npos);

    // The client's capture: from the first "DSESSIONID=" up to the first "&amp;"; it is
    // the portal link's, which opens in a window of its own.
    const size_t at = page.body.find("DSESSIONID=");
    ASSERT_NE(at, std::string::npos);
    const size_t cut = page.body.find("&amp;", at);
    ASSERT_NE(cut, std::string::npos);
    // 11 is the length of "DSESSIONID="; the capture runs up to the next "&amp;".
    const std::string sessionId = page.body.substr(at + 11, cut - at - 11);
    EXPECT_TRUE(IsLettersAndDigits(sessionId)) << sessionId;
    // There is only one occurrence, so the client's first-match capture cannot pick up another
    // link's id.
    EXPECT_EQ(CountOf(page.body, "DSESSIONID="), 1u);
    std::smatch portal;
    ASSERT_TRUE(std::regex_search(page.body, portal,
                                  std::regex("<a [^>]*href=\"([^\"]*)\"([^>]*)>进入OA门户</a>")));
    EXPECT_EQ(portal[1].str(), "/oa/portal?DSESSIONID=" + sessionId + "&amp;from=client");
    EXPECT_NE(portal[2].str().find("target=\"_blank\""), std::string::npos);
    // The portal link is requested with its "&amp;" unescaped, as a browser would send it.
    const Answer portalPage =
        Get(server.port(), std::regex_replace(portal[1].str(), std::regex("&amp;"), "&"));
    EXPECT_EQ(portalPage.status, 200);
    EXPECT_NE(portalPage.body.find("演示用户[测试部]"), std::string::npos);

    // The two unread messages, newest first, each with sender, title and time, each
    // opening in a window of its own.
    const auto links = MessageLinks(page);
    // Two links for the two initial messages, checked in the order of the expected array.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(CountOf(page.body, "/message?"), 2u) << "every message link is in a list item";
    const std::pair<const char*, const char*> expected[] = {
        {"请审批：差旅报销单", "王五（销售部）"},
        {"关于召开部门例会的通知", "陈静（办公室）"},
    };
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string& item = links[i].second;
        EXPECT_NE(item.find("target=\"_blank\""), std::string::npos) << item;
        EXPECT_NE(item.find(expected[i].first), std::string::npos) << item;
        EXPECT_NE(item.find(expected[i].second), std::string::npos) << item;
        // A clock time between tags. The pattern allows hours 00 to 29 and minutes 00 to 59.
        EXPECT_TRUE(std::regex_search(item, std::regex(">[0-2][0-9]:[0-5][0-9]<"))) << item;
    }
}

TEST_F(DemoServerTest, CheckInfoSetsTheSessionCookie) {
    const std::string token = LoginToken();
    const auto [cookie, attributes] = SessionCookie(CheckInfo(token));
    // 32 uppercase hexadecimal characters, set with Path=/oa and HttpOnly.
    EXPECT_TRUE(std::regex_match(cookie, std::regex("OASESSION=[0-9A-F]{32}"))) << cookie;
    EXPECT_EQ(attributes, "; Path=/oa; HttpOnly");
    EXPECT_EQ(SessionCookie(CheckInfo(token)).first, cookie) << "one value per session";
    // Another user's session gets a different value.
    EXPECT_NE(SessionCookie(CheckInfo(LoginToken("张三", "123456"))).first, cookie);
    EXPECT_EQ(SessionCookie(NewMessage(token)).first, "") << "only the page sets it";
}

TEST_F(DemoServerTest, MessagePageNeedsTheSessionCookieOfTheList) {
    const std::string token = LoginToken();
    const std::string newest = NewMessage(token).line(2);
    const Answer page = CheckInfo(token);
    const std::string cookie = SessionCookie(page).first;
    const auto links = MessageLinks(page);
    ASSERT_FALSE(cookie.empty());
    ASSERT_EQ(links.size(), 2u);
    const std::string link = links[0].first;
    // The part after the first '=' of "OASESSION=...".
    const std::string value = cookie.substr(cookie.find('=') + 1);

    // Without the cookie the link shows nothing and leaves the message unread.
    const std::pair<std::string, std::string> refused[] = {
        {link, ""},
        {link + "&t=" + EncodeText(token), ""},
        {link, "Cookie: OASESSION=nosuchsession\r\n"},
        {link, "Cookie: OASESSION=" + value + "x\r\n"},
        {link, "Cookie: OASESSION=\r\n"},
        {link, "Cookie: XOASESSION=" + value + "\r\n"},
    };
    // Neither the token in the query nor a wrong, empty or differently named cookie opens the
    // message. Each gets 403, and the body must not reveal the title.
    for (const auto& [target, headers] : refused) {
        const Answer answer = Get(server.port(), target, headers);
        EXPECT_EQ(answer.status, 403) << target << " " << headers;
        EXPECT_NE(answer.body.find("请先登录"), std::string::npos) << target << " " << headers;
        EXPECT_EQ(answer.body.find(newest), std::string::npos) << target << " " << headers;
    }
    // Refused attempts leave the message unread.
    EXPECT_EQ(NewMessage(token).line(1), "2");

    // With it (among other cookies, as a browser sends them) the message is shown and read.
    const Answer message = Get(server.port(), link, "Cookie: a=1; " + cookie + "; b=2\r\n");
    EXPECT_EQ(message.status, 200);
    EXPECT_EQ(PageTitle(message), newest);
    EXPECT_NE(message.body.find("王五（销售部）"), std::string::npos);
    EXPECT_NE(message.body.find("1,280.00"), std::string::npos);
    // Reading the message drops the count to 1 and removes it from the list page.
    EXPECT_EQ(NewMessage(token).line(1), "1");
    EXPECT_EQ(MessageLinks(CheckInfo(token)).size(), 1u);
    // An unknown message id is 404 even with a valid cookie.
    EXPECT_EQ(Get(server.port(), "/oa/message?id=99", "Cookie: " + cookie + "\r\n").status, 404);

    // An ended session's cookie opens nothing either.
    server.endSessions();
    Answer after;
    // Polls the same way as the token check, since endSessions takes effect later.
    for (int i = 0;
         i < 500 && (after = Get(server.port(), link, "Cookie: " + cookie + "\r\n")).status == 200;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(after.status, 403);
}

TEST_F(DemoServerTest, CheckInfoWithAnUnknownTokenSaysTheSessionEnded) {
    // Both an unknown token and an empty one.
    for (const std::string& token : {std::string("nosuchtoken"), std::string()}) {
        const Answer page = CheckInfo(token);
        ASSERT_TRUE(page.received);
        EXPECT_EQ(page.status, 200);
        // The page still answers 200 and says the session ended, with no portal id and no cookie.
        EXPECT_NE(page.body.find("会话已结束"), std::string::npos);
        EXPECT_EQ(page.body.find("DSESSIONID="), std::string::npos);
        EXPECT_EQ(SessionCookie(page).first, "");
    }
}

TEST_F(DemoServerTest, LogoutAndHelpAnswer) {
    const Answer logout = Get(server.port(), "/oa/client.do?method=logout");
    EXPECT_EQ(logout.status, 200);
    // The logout answer is exactly one line, and no token is needed.
    EXPECT_EQ(logout.body, "success\r\n");

    const Answer help = Get(server.port(), "/oa/client.do?method=help");
    EXPECT_EQ(help.status, 200);
    EXPECT_NE(help.head.find("text/html"), std::string::npos);
    EXPECT_NE(help.body.find("客户端设置说明"), std::string::npos);
    // The help page names the server's own port.
    EXPECT_NE(help.body.find(std::to_string(server.port())), std::string::npos);
}

TEST_F(DemoServerTest, OtherPathsAndMethodsAreNotFound) {
    // Paths that differ in letter case, that lack or add segments, or that name another file all
    // get 404, as do other methods. Exchange completes each head with Host and Connection: close.
    const std::vector<std::string> requests = {
        "GET / HTTP/1.1\r\n",
        "GET /oa HTTP/1.1\r\n",
        "GET /oa/ HTTP/1.1\r\n",
        "GET /client.do?method=logout HTTP/1.1\r\n",
        "GET /OA/client.do?method=logout HTTP/1.1\r\n",
        "GET /oa/client.do/x?method=logout HTTP/1.1\r\n",
        "GET /oa/other.do?method=logout HTTP/1.1\r\n",
        "POST /oa/unknown HTTP/1.1\r\nContent-Length: 0\r\n",
        "PUT /oa/client.do?method=logout HTTP/1.1\r\nContent-Length: 0\r\n",
        "DELETE /oa/client.do?method=logout HTTP/1.1\r\n",
    };
    for (const std::string& request : requests) {
        const Answer answer =
            Exchange(server.port(), request + "Host: x\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(answer.received) << request;
        EXPECT_EQ(answer.status, 404) << request;
    }
}

TEST_F(DemoServerTest, RecordsEveryRequestAsReceivedBeforeAnswering) {
    const std::string body = LoginBody("张三", "123456");
    // A mixed-case header name with doubled spaces in its value checks that the record keeps both
    // as sent.
    const std::string headers = std::string(kHeaderBlock) + "X-MiXeD-Case: Value  with  spaces\r\n";
    const Answer login = Post(server.port(), "/oa/client.do", body, headers);
    // Once the answer is here, the record is in the file.
    std::vector<RecordedRequest> recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    const RecordedRequest& post = recorded[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/oa/client.do");
    EXPECT_EQ(post.query, "");
    EXPECT_EQ(post.version, "HTTP/1.0");
    EXPECT_EQ(post.body, body);
    // header() finds a name in any letter case, while the headers list keeps names as they were
    // sent.
    EXPECT_EQ(post.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.header("X-MIXED-CASE"), "Value  with  spaces");
    // param() decodes one level, so the doubly encoded name comes back singly encoded.
    EXPECT_EQ(post.param("u"), EncodeText("张三"));
    // The client's own header must appear with its name and value exactly as sent.
    bool rawNames = false;
    for (const auto& [name, value] : post.headers)
        rawNames |= name == "pinewick" && value == "ambervale";
    bool mixedName = false;
    for (const auto& [name, value] : post.headers)
        mixedName |= name == "X-MiXeD-Case";
    EXPECT_TRUE(rawNames);
    EXPECT_TRUE(mixedName);

    const std::string target = "/oa/client.do?method=newMessage&enc=UTF-8&t=" + login.line(2);
    Get(server.port(), target);
    // Holds invalid UTF-8, control characters, a quote, a backslash and a multibyte sequence cut
    // off at the end.
    const std::string odd = std::string("x=\xff\xfe\x01\"\\\n\t中文\xe4\xb8");
    // Sent with no header block, and the recorded query keeps its escape undecoded.
    Post(server.port(), "/elsewhere?a=%20b", odd, "");
    // A one-second wait, since this request may get no reply. It may or may not be recorded, hence
    // at least three records.
    Exchange(server.port(), "NONSENSE\r\n\r\n", 1);

    recorded = server.requests();
    ASSERT_GE(recorded.size(), 3u);
    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_EQ(recorded[1].target, target);
    EXPECT_EQ(recorded[1].path, "/oa/client.do");
    EXPECT_EQ(recorded[1].query, "method=newMessage&enc=UTF-8&t=" + login.line(2));
    EXPECT_EQ(recorded[1].param("t"), login.line(2));
    EXPECT_EQ(recorded[2].path, "/elsewhere");
    EXPECT_EQ(recorded[2].query, "a=%20b");
    EXPECT_EQ(recorded[2].body, odd) << "bytes survive the record, valid UTF-8 or not";
    // Sequence numbers start at 1 and follow arrival order with no gaps.
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(recorded[i].seq, static_cast<long long>(i + 1));
}

TEST_F(DemoServerTest, OversizedAndBrokenRequestsDoNotStopIt) {
    // 5 << 20 is 5,242,880 bytes of name. The server may refuse before reading all of it, so the
    // answer can be lost; if one arrives, it must be 413.
    const Answer huge =
        Post(server.port(), "/oa/client.do", "method=login&u=" + std::string(5 << 20, 'a'));
    if (huge.received) {
        EXPECT_EQ(huge.status, 413);
    }
    // Answers to these do not matter, only that the server lives on.
    Exchange(server.port(),
             "GET /oa/client.do?method=logout HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 1);
    // A NUL and a 0xFF byte in place of a request line; the explicit length 6 keeps the NUL in the
    // string.
    Exchange(server.port(), std::string("\x00\xff\r\n\r\n", 6), 1);
    // A body shorter than its Content-Length, left to the one-second wait.
    Exchange(server.port(), "POST /oa/client.do HTTP/1.1\r\nContent-Length: 100\r\n\r\nshort", 1);
    // A full login and newMessage afterwards show the server still serves requests.
    EXPECT_EQ(NewMessage(LoginToken()).line(0), "success");
    // The oversized post is the first request. Its refusal must appear in the record with status
    // 413 even when the client saw no answer.
    EXPECT_TRUE(server.waitForRequests([](const std::vector<RecordedRequest>& requests) {
        return !requests.empty() && requests.front().rejected == 413;
    })) << "a refused request is recorded too";
}

class StopTest : public ::testing::TestWithParam<int> {};

// stop is given the signal under test; a clean stop shows as exit status 0, and the server's
// output is printed on failure.
TEST_P(StopTest, StopsCleanlyOnSignal) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_EQ(Get(server.port(), "/oa/client.do?method=logout").status, 200);
    EXPECT_EQ(server.stop(GetParam()), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest, ::testing::Values(SIGTERM, SIGINT));

// With no --user options the server lists its built-in users in its output and accepts them. For
// the second built-in user, the dynamic password 888888 also works.
TEST(DemoServerOptions, BuiltInUsersAreListedAndCanLogIn) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(server.context(), "oa");
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/oa");
    const std::string output = server.output();
    EXPECT_NE(output.find("user01"), std::string::npos);
    EXPECT_NE(output.find("张三"), std::string::npos);
    EXPECT_EQ(Post(server.port(), "/oa/client.do", LoginBody("user01", "pass01")).line(0),
              "success");
    EXPECT_EQ(Post(server.port(), "/oa/client.do", LoginBody("张三", "123456")).line(1),
              "张三[研发部]");
    EXPECT_EQ(Post(server.port(), "/oa/client.do", LoginBody("张三", "888888", "dynamic")).line(0),
              "success");
}

TEST(DemoServerOptions, EmptyContextServesClientDoAtTheRoot) {
    // An empty --context puts client.do at the root. The base URL ends in a single slash, the
    // cookie path is "/", and the portal link starts at "/portal".
    DemoServer server({"--context", ""});
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");
    const Answer login = Post(server.port(), "/client.do", LoginBody("user01", "pass01"));
    ASSERT_EQ(login.line(0), "success");
    // The client's fetches then start with a doubled slash.
    EXPECT_EQ(
        Get(server.port(), "//client.do?method=newMessage&enc=UTF-8&t=" + login.line(2)).line(0),
        "success");
    const Answer page =
        Post(server.port(), "/client.do", "method=checkInfo&v=1.9&enc=UTF-8&t=" + login.line(2));
    const auto [cookie, attributes] = SessionCookie(page);
    EXPECT_EQ(attributes, "; Path=/; HttpOnly");
    EXPECT_NE(page.body.find("href=\"/portal?DSESSIONID="), std::string::npos);
    // Nothing answers under /oa any more.
    EXPECT_EQ(Get(server.port(), "/oa/client.do?method=logout").status, 404);
}

TEST(DemoServerOptions, SpecialTokensNeedEscapingInTheQuery) {
    // --special-tokens makes tokens that hold '+' and '/'.
    DemoServer server({"--special-tokens"});
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string token =
        Post(server.port(), "/oa/client.do", LoginBody("user01", "pass01")).line(2);
    ASSERT_NE(token.find('+'), std::string::npos) << token;
    ASSERT_NE(token.find('/'), std::string::npos) << token;
    const std::string prefix = "/oa/client.do?method=newMessage&enc=UTF-8&t=";
    EXPECT_EQ(Get(server.port(), prefix + EncodeText(token)).line(0), "success");
    // Left unescaped, the '+' decodes to a space and the token no longer matches.
    EXPECT_EQ(Get(server.port(), prefix + token).line(0), "failed") << "'+' reads as a space";
    const Answer page = Post(server.port(), "/oa/client.do",
                             "method=checkInfo&v=1.9&enc=UTF-8&t=" + EncodeText(token));
    EXPECT_NE(page.body.find("DSESSIONID="), std::string::npos);
}

TEST(DemoServerOptions, MessagesArriveOverTime) {
    // The first message comes at once and then one each second. The loop polls up to 300 times at
    // 50 ms, 15 seconds of sleep in all, until the count reaches 3.
    DemoServer server({"--first-message-seconds", "0", "--message-interval-seconds", "1"});
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string token =
        Post(server.port(), "/oa/client.do", LoginBody("user01", "pass01")).line(2);
    const std::string target = "/oa/client.do?method=newMessage&enc=UTF-8&t=" + token;
    EXPECT_EQ(Get(server.port(), target).line(0), "success");
    int count = 0;
    for (int i = 0; i < 300 && count < 3; ++i) {
        count = std::atoi(Get(server.port(), target).line(1).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(count, 3);
}

TEST(DemoServerOptions, ASessionAtItsBoundKeepsReceivingMessages) {
    // The session starts with 99 unread messages, and new ones keep arriving each second.
    DemoServer server({"--initial-messages", "99", "--first-message-seconds", "0",
                       "--message-interval-seconds", "1"});
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string token =
        Post(server.port(), "/oa/client.do", LoginBody("user01", "pass01")).line(2);
    const std::string target = "/oa/client.do?method=newMessage&enc=UTF-8&t=" + token;
    const auto arrival = [&](const std::string& newest) {
        Answer answer;
        for (int i = 0; i < 100 && (answer = Get(server.port(), target)).line(2) == newest; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return answer;
    };
    const Answer first = Get(server.port(), target);
    EXPECT_EQ(first.line(1), "99");
    // A newer message still arrives while 99 are unread.
    EXPECT_NE(arrival(first.line(2)).line(2), first.line(2)) << "newer messages keep coming";

    // Reading one makes room: the next arrival takes the read one's place, not an unread
    // one's, and the count is back at the bound.
    const Answer list =
        Post(server.port(), "/oa/client.do", "method=checkInfo&v=1.9&enc=UTF-8&t=" + token);
    const auto links = MessageLinks(list);
    ASSERT_EQ(links.size(), 99u);
    // After the newest message is read through its link and the list's cookie, the next arrival
    // must bring the count back to 99, not beyond it.
    ASSERT_EQ(
        Get(server.port(), links[0].first, "Cookie: " + SessionCookie(list).first + "\r\n").status,
        200);
    const Answer read = Get(server.port(), target);
    EXPECT_EQ(arrival(read.line(2)).line(1), "99");
}

TEST(DemoServerOptions, HelpAndBadOptions) {
    std::string usage;
    // --help exits with 0, and its usage names the options checked below.
    EXPECT_EQ(RunServerBinary("--help", usage), 0);
    EXPECT_NE(usage.find("--user"), std::string::npos);
    EXPECT_NE(usage.find("--record"), std::string::npos);
    EXPECT_NE(usage.find("--first-message-seconds"), std::string::npos);
    EXPECT_NE(usage.find("--message-interval-seconds"), std::string::npos);

    // Each bad option must exit with status 2. The cases are an unknown flag, a port above 65535,
    // a flag without its value, a user without a colon, a no-token user who was never listed, and
    // a negative message count.
    for (const char* args : {"--bogus", "--port 70000", "--port", "--user nocolon",
                             "--no-token-user nobody", "--initial-messages -1"}) {
        std::string output;
        EXPECT_EQ(RunServerBinary(args, output), 2) << args << ": " << output;
    }
}

TEST(DemoServerOptions, BusyPortIsReported) {
    DemoServer first;
    ASSERT_TRUE(first.ok()) << first.error();
    std::string output;
    // A port the first server already holds must make a second start exit with status 1.
    EXPECT_EQ(RunServerBinary("--port " + std::to_string(first.port()), output), 1) << output;
}

} // namespace
