// One proxy for everything: the real client, logged in through a recording
// proxy on loopback. The login and the new-message checks (libcurl) and the
// information page (the web engine) must all pass through the proxy the
// environment names, in either case of the variables; a host in no_proxy
// must bypass it for both. The server's name in the proxied cases is one only
// the proxy can resolve, so nothing reaches it directly by accident.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/RecordingProxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kOnlineIcon = "156";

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
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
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
    folder.write(
        "config.ini",
        "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
            AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
            "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=" + Expand(c.server, "", address) +
            "\r\nPORT=" + std::to_string(demo.port()) + "\r\nCONTEXT=oa\r\n");

    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.vars)
        env[name] = Expand(value, proxy.url(), address);
    ClientProcess client(folder, {}, env);
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";
    // Logged in, checked, and the information page in the window.
    ASSERT_TRUE(demo.waitForRequests(
        [](const std::vector<RecordedRequest>& requests) {
            bool check = false, page = false;
            for (const RecordedRequest& r : requests) {
                check = check || (r.target + r.body).find("method=newMessage") != std::string::npos;
                page = page || (r.target + r.body).find("method=checkInfo") != std::string::npos;
            }
            return check && page;
        },
        20s))
        << demo.output();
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
    if (c.throughProxy) // in the proxy's absolute form, to the server's own name
        EXPECT_GE(proxy.count("http://" + Expand(c.server, "", address) + ":" +
                              std::to_string(demo.port()) + "/oa/"),
                  3);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
