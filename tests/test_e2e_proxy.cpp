// One proxy for everything: the real client, logged in through a recording
// proxy on loopback. The login and the new-message checks (libcurl) and the
// information page (the web engine) must all pass through the proxy the
// environment names, in either case of the variables; a host in no_proxy
// must bypass it for both. The server's name in the proxied cases is one only
// the proxy can resolve, so nothing reaches it directly by accident.
// A proxy that asks for a password (the real tinyproxy, passing requests on
// to the recording proxy) gets it from the proxy's address, from the check
// and from the page alike, and a refused password is not tried over and
// over; the password is never printed.
#include "afx/Afx.h"
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/EventLoop.h"
#include "support/RecordingProxy.h"
#include "support/Tinyproxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kOnlineIcon = "156";
const std::string kServerName = "oa.pinewick.test";
// tinyproxy's user, and the password as it stands in the proxy's address
// (percent-encoded, so only a decoded one passes).
const std::string kProxyUser = "user", kProxyPassword = "pass-word",
                  kEncodedPassword = "pass%2Dword";

std::string ConfigFor(const std::string& server, int port) {
    return "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
           AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
           "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=" + server +
           "\r\nPORT=" + std::to_string(port) + "\r\nCONTEXT=oa\r\n";
}

bool HasCheckAndPage(const std::vector<RecordedRequest>& requests) {
    bool check = false, page = false;
    for (const RecordedRequest& r : requests) {
        check = check || (r.target + r.body).find("method=newMessage") != std::string::npos;
        page = page || (r.target + r.body).find("method=checkInfo") != std::string::npos;
    }
    return check && page;
}

void ClearProxyVariables() {
    for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "NO_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
}

struct ProxyCase {
    const char* name;
    const char* server;                      // the server's name in config.ini
    std::map<std::string, std::string> vars; // "PROXY" stands for the proxy's URL
    bool throughProxy;
};

// "PROXY" stands for the proxy's URL, "ADDRESS" for this machine's own
// address (not loopback, which the engine always reaches direct).
const ProxyCase kCases[] = {
    {"LowerCase", "oa.pinewick.test", {{"http_proxy", "PROXY"}}, true},
    {"UpperCase", "oa.pinewick.test", {{"HTTP_PROXY", "PROXY/"}}, true},
    {"AnAddressThroughTheProxy", "ADDRESS", {{"http_proxy", "PROXY"}}, true},
    {"NoProxyNamesTheAddress",
     "ADDRESS",
     {{"http_proxy", "PROXY"}, {"no_proxy", "intranet.example, ADDRESS"}},
     false},
    {"NoProxyInUpperCase", "ADDRESS", {{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "ADDRESS"}}, false},
    {"ProxyForHttpsOnly", "ADDRESS", {{"https_proxy", "PROXY"}}, false},
};

// An IPv4 address of this machine other than loopback.
std::string OwnAddress() {
    ifaddrs* list = nullptr;
    std::string found;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

std::string Expand(std::string text, const std::string& proxy, const std::string& address) {
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"PROXY", proxy}, {"ADDRESS", address}})
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

class ProxyTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ClearProxyVariables();
        InstallClient(folder);
    }
    ClientFolder folder;
};

bool Online(const ClientProcess& client) {
    for (const JournalLine& line : client.journal())
        if (line.kind == "tray" && line.a == "modify " + kOnlineIcon)
            return true;
    return false;
}

} // namespace

TEST_P(ProxyTest, TheCheckAndThePageTakeTheSameWay) {
    const ProxyCase& c = GetParam();
    const std::string address = OwnAddress();
    if (std::string(c.server) == "ADDRESS" && address.empty())
        GTEST_SKIP() << "needs an address other than loopback";
    DemoServer demo(
        {"--initial-messages", "2", "--first-message-seconds", "3600", "--address", "0.0.0.0"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    RecordingProxy proxy({{"oa.pinewick.test", demo.port()}});
    ASSERT_GT(proxy.port(), 0);
    folder.write("config.ini", ConfigFor(Expand(c.server, "", address), demo.port()));

    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.vars)
        env[name] = Expand(value, proxy.url(), address);
    ClientProcess client(folder, {}, env);
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    // Logged in, checked, and the information page in the window.
    ASSERT_TRUE(demo.waitForRequests(HasCheckAndPage, 20s)) << demo.output();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!Online(client) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Online(client));
    EXPECT_TRUE(client.waitFor("document", "", 10s)) << "no page shown";

    for (const char* method : {"method=login", "method=newMessage", "method=checkInfo"}) {
        if (c.throughProxy)
            EXPECT_GE(proxy.count(method), 1) << method;
        else
            EXPECT_EQ(proxy.count(method), 0) << method;
    }
    if (c.throughProxy) { // in the proxy's absolute form, to the server's own name
        EXPECT_GE(proxy.count("http://" + Expand(c.server, "", address) + ":" +
                              std::to_string(demo.port()) + "/oa/"),
                  3);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyWithPasswordTest, TheCheckAndThePageGoThroughAndThePasswordIsNeverShown) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ClearProxyVariables();
    ClientFolder folder;
    InstallClient(folder);
    DemoServer demo({"--initial-messages", "2", "--first-message-seconds", "3600"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    RecordingProxy upstream({{kServerName, demo.port()}});
    Tinyproxy proxy(kProxyUser, kProxyPassword, upstream.port());
    ASSERT_EQ(proxy.error(), "");
    folder.write("config.ini", ConfigFor(kServerName, demo.port()));

    const std::string output = folder.file("output.txt");
    ClientProcess client(folder, {},
                         {{"http_proxy", "http://" + kProxyUser + ":" + kEncodedPassword +
                                             "@127.0.0.1:" + std::to_string(proxy.port())},
                          {"PINEWICK_DEBUG", "1"}},
                         {}, ClientOptions{"", output});
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    ASSERT_TRUE(demo.waitForRequests(HasCheckAndPage, 20s)) << proxy.log();
    EXPECT_TRUE(client.waitFor("document", "", 10s)) << "no page shown";
    // The page came through tinyproxy, which lets nothing through without
    // the password, to the only proxy that knows the server's name.
    EXPECT_GE(upstream.count("method=checkInfo"), 1) << proxy.log();
    EXPECT_GE(upstream.count("method=newMessage"), 1);
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);

    const std::string printed = ReadBytes(output);
    EXPECT_NE(printed, "") << "PINEWICK_DEBUG=1 shows nothing: nothing was checked";
    std::string journal;
    for (const JournalLine& line : client.journal())
        journal += line.kind + " " + line.a + " " + line.b + "\n";
    // The password, as given, as decoded, and inside Basic credentials.
    for (const std::string& secret :
         {kProxyPassword, kEncodedPassword, std::string("dXNlcjpwYXNzLXdvcmQ")}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret << " printed:\n" << printed;
        EXPECT_EQ(journal.find(secret), std::string::npos) << secret << " in the journal";
    }
}

namespace {

class ProxiedView : public CHtmlView {
    DECLARE_DYNCREATE(ProxiedView)

public:
    void OnDocumentComplete(LPCWSTR url) override { completed.push_back(AfxToUtf8(url)); }
    std::vector<std::string> completed;
};

IMPLEMENT_DYNCREATE(ProxiedView, CHtmlView)

struct RefusedCase {
    const char* name;
    const char* credentials; // before "@" in the proxy's address
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The view in this process, through one tinyproxy for all cases: the program
// takes the proxy's address once.
class RefusedProxyPasswordTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    static void SetUpTestSuite() {
        s_demo = new DemoServer({"--first-message-seconds", "3600"});
        s_upstream = new RecordingProxy({{kServerName, s_demo->port()}});
        s_proxy = new Tinyproxy(kProxyUser, kProxyPassword, s_upstream->port());
    }
    static void TearDownTestSuite() {
        delete s_proxy;
        delete s_upstream;
        delete s_demo;
    }
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (getuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
            GTEST_SKIP() << "the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1 as root";
        ASSERT_TRUE(s_demo->ok()) << s_demo->error();
        ASSERT_EQ(s_proxy->error(), "");
        ClearProxyVariables();
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(ProxiedView);
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->LoadFrame(128, WS_OVERLAPPEDWINDOW, nullptr, &context));
        view = static_cast<ProxiedView*>(frame->GetActiveView());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        if (frame != nullptr)
            frame->DestroyWindow();
        ClearProxyVariables();
    }

    static inline DemoServer* s_demo = nullptr;
    static inline RecordingProxy* s_upstream = nullptr;
    static inline Tinyproxy* s_proxy = nullptr;
    CFrameWnd* frame = nullptr;
    ProxiedView* view = nullptr;
};

} // namespace

TEST_P(RefusedProxyPasswordTest, ThePageAsksTheProxyOnlyAFewTimes) {
    const RefusedCase& c = GetParam();
    const std::string credentials = c.credentials;
    const std::string address = "http://" + credentials + (credentials.empty() ? "" : "@") +
                                "127.0.0.1:" + std::to_string(s_proxy->port());
    setenv("http_proxy", address.c_str(), 1);
    const size_t before = s_proxy->requests().size();
    const std::string page = "http://" + kServerName + ":" + std::to_string(s_demo->port()) +
                             "/oa/client.do?method=help&case=" + c.name;
    view->Navigate2(AfxFromUtf8(page));
    ASSERT_TRUE(WaitUntil([&] { return !view->completed.empty(); })) << s_proxy->log();
    // Whatever the engine would still try comes within moments.
    WaitUntil([] { return false; }, 1500);
    const size_t asked = s_proxy->requests().size() - before;
    std::printf("[ %s ] requests at the proxy: %zu\n", c.name, asked);
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 3u) << s_proxy->log();
    EXPECT_EQ(s_upstream->count(std::string("case=") + c.name), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedProxyPasswordTest,
                         ::testing::Values(RefusedCase{"WrongPassword", "user:wrong"},
                                           RefusedCase{"UnknownUser", "nobody:pass%2Dword"},
                                           RefusedCase{"NoPassword", "user"},
                                           RefusedCase{"NoCredentials", ""}),
                         [](const auto& info) { return std::string(info.param.name); });
