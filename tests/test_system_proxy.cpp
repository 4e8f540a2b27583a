// The desktop's proxy as both the new-message check and the browser view take
// it: which variables count, which hosts no_proxy sends direct, and the
// proxy's address and credentials.
#include "afx/SystemProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Both spellings of each variable, so With can clear every name the lookup may read.
const char* const kNames[] = {"http_proxy", "https_proxy", "no_proxy",
                              "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"};

// Builds ProxySettings from exactly the given variables. It clears all six names, sets those in
// vars, reads the settings, then clears the names again so one case's environment cannot reach the
// next.
platform::ProxySettings With(const std::map<std::string, std::string>& vars) {
    for (const char* name : kNames)
        unsetenv(name);
    for (const auto& [name, value] : vars)
        setenv(name.c_str(), value.c_str(), 1);
    // The result must keep what it found after the variables are unset again below.
    platform::ProxySettings settings = platform::SystemProxySettings();
    for (const char* name : kNames)
        unsetenv(name);
    return settings;
}

TEST(SystemProxy, TheVariablesInEitherCaseWithLowerCaseFirst) {
    struct Case {
        std::map<std::string, std::string> vars;
        const char* url;
        const char* proxy;
    } cases[] = {
        {{}, "http://oa.example/x", ""},
        {{{"http_proxy", "http://p:3128/"}}, "http://oa.example/x", "http://p:3128"},
        {{{"HTTP_PROXY", "p:8080"}}, "http://oa.example/x", "p:8080"},
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "http://oa.example", "lower:1"},
        {{{"http_proxy", "p:1"}}, "https://oa.example/", ""},
        {{{"HTTPS_PROXY", "s:2"}}, "https://oa.example/", "s:2"},
        {{{"https_proxy", "s:2"}}, "http://oa.example/", ""},
        // Loopback is always reached direct, as the browser view does.
        {{{"http_proxy", "p:1"}}, "http://127.0.0.1:7890/oa", ""},
        {{{"http_proxy", "p:1"}}, "http://localhost/oa", ""},
        {{{"http_proxy", "p:1"}}, "http://[::1]:80/oa", ""},
    };
    for (const Case& c : cases) {
        // Tags each failure with its case's URL, since one test checks many cases.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::ProxyFor(With(c.vars), c.url), c.proxy);
    }
}

// Matching is case-insensitive. A name, with or without a leading "." or "*.", covers itself and
// any name under it, but only at a dot, so "example" misses "badexample". Entries split on commas,
// with or without spaces. Ranges and exact addresses match IP hosts, but "1.5" is not a suffix
// match for 192.168.1.5. "*" sends every host direct; an empty list sends none.
TEST(SystemProxy, NoProxyNamesHostsDomainsAndRanges) {
    struct Case {
        const char* noProxy;
        const char* host;
        bool direct;
    } cases[] = {
        {"oa.example", "oa.example", true}, {"oa.example", "OA.Example", true},
        {"example", "oa.example", true},    {".example", "oa.example", true},
        {"*.example", "oa.example", true},  {"example", "badexample", false},
        {"oa.example", "example", false},   {"a.test, b.test", "b.test", true},
        {"a.test,b.test", "c.test", false}, {"10.0.0.0/8", "10.1.2.3", true},
        {"10.0.0.0/8", "11.1.2.3", false},  {"192.168.1.5", "192.168.1.5", true},
        {"1.5", "192.168.1.5", false}, // an address is no name under a domain
        {"*", "anything.example", true},    {"", "oa.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host);
        EXPECT_EQ(platform::BypassesProxy(With({{"no_proxy", c.noProxy}}), c.host), c.direct);
    }
    // The upper-case NO_PROXY is read too when the lower-case one is unset.
    EXPECT_TRUE(platform::BypassesProxy(With({{"NO_PROXY", "oa.example"}}), "oa.example"));
}

TEST(SystemProxy, TheProxysAddress) {
    struct Case {
        const char* proxy;
        const char* host;
        int port;
    } cases[] = {
        {"http://p.example:3128", "p.example", 3128}, {"p.example:8080", "p.example", 8080},
        {"http://user:secret@p:3128", "p", 3128},     {"p.example", "p.example", 1080},
        {"http://[fd00::1]:3128", "fd00::1", 3128},   {"http://p:99999", "p", 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        std::string host;
        int port = 0;
        EXPECT_TRUE(platform::ProxyAddress(c.proxy, host, port));
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
    std::string host;
    int port = 0;
    EXPECT_FALSE(platform::ProxyAddress("http://", host, port));
}

// User and password come from the text before the last "@" of the authority and are
// percent-decoded; broken escapes such as "%zz" or "%4" stay as written. The result is true only
// when a user name is present. The "old" starting values show both outputs are overwritten in
// every case, with empty strings where nothing is given.
TEST(SystemProxy, TheProxysCredentialsPercentDecoded) {
    struct Case {
        const char* proxy;
        bool named;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://user:secret@p:3128", true, "user", "secret"},
        {"user:secret@p:3128", true, "user", "secret"},
        {"http://li%20si:p%40ss%3Aw%2Fd%25@p:3128/", true, "li si", "p@ss:w/d%"},
        // A password with an "@" of its own, written as is: the last one ends it.
        {"http://user:a@b@p:3128", true, "user", "a@b"},
        {"http://user:a:b@p", true, "user", "a:b"},
        {"http://user@p:3128", true, "user", ""},
        {"http://user:@p:3128", true, "user", ""},
        {"http://u:bad%zz%4@p", true, "u", "bad%zz%4"}, // not an escape: kept
        {"http://p:3128", false, "", ""},
        {"http://:secret@p:3128", false, "", "secret"},
        {"http://p:3128/path@x", false, "", ""}, // an "@" in the path is no user's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        std::string user = "old", password = "old";
        EXPECT_EQ(platform::ProxyCredentials(c.proxy, user, password), c.named);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

} // namespace
