/*
 * Reads the proxy setup from the http_proxy, https_proxy and no_proxy environment variables and
 * answers, for each URL, which proxy to use and how to reach it. SystemProxySettings builds a
 * ProxySettings once. ProxyFor then picks the http or https entry by scheme and returns none for
 * loopback hosts or for hosts that BypassesProxy matches against no_proxy. ProxyAddress and
 * ProxyCredentials split a chosen proxy address into host, port, user and password. The parsing is
 * done on std::string, with inet_pton used only to recognise IPv4 and IPv6 literals.
 */
#include "afx/SystemProxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// The lower-case name is tried first, then the upper-case one; a variable that is set but empty
// counts as unset, so "http_proxy=" falls back to HTTP_PROXY.
std::string Variable(const char* lower) {
    std::string upper(lower);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& name : {std::string(lower), upper}) {
        const char* value = std::getenv(name.c_str());
        if (value != nullptr && *value != 0)
            return value;
    }
    return {};
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "http://proxy:3128/" as "http://proxy:3128": the engine takes no path.
std::string WithoutPath(std::string proxy) {
    size_t start = proxy.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    // The search starts after "://", so the scheme's slashes are not taken for the path.
    size_t slash = proxy.find('/', start);
    if (slash != std::string::npos)
        proxy.resize(slash);
    return proxy;
}

// What stands between "scheme://" and the path: "user:password@proxy:3128".
std::string FullAuthorityOf(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? end : end - start);
}

// An address's host and port as written ("proxy:3128", "[fd00::1]:3128"),
// without the user's name and password.
std::string AuthorityOf(const std::string& url) {
    std::string authority = FullAuthorityOf(url);
    // The last '@' ends the user information, so an unencoded '@' inside a password stays with the
    // user information.
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    return authority;
}

// "user:password" before the host, or "" when the address has none.
std::string UserInfoOf(const std::string& url) {
    const std::string authority = FullAuthorityOf(url);
    size_t at = authority.rfind('@');
    return at == std::string::npos ? std::string() : authority.substr(0, at);
}

std::string PercentDecoded(const std::string& text) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "%zz" or a trailing "%4" is
        // copied unchanged; "p%40ss" becomes "p@ss".
        int hi = text[i] == '%' && i + 2 < text.size() ? digit(text[i + 1]) : -1;
        int lo = hi >= 0 ? digit(text[i + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string HostOf(const std::string& url) {
    const std::string authority = AuthorityOf(url);
    // For a bracketed IPv6 literal the host is the text inside the brackets: "[FD00::1]:3128"
    // gives "fd00::1".
    if (!authority.empty() && authority[0] == '[')
        return Lower(authority.substr(1, authority.find(']') - 1));
    return Lower(authority.substr(0, authority.find(':')));
}

bool InRange(const std::string& host, const std::string& range) {
    size_t slash = range.find('/');
    in_addr address{}, network{};
    // Only IPv4 hosts and ranges can match; an IPv6 host or range returns false.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 ||
        inet_pton(AF_INET, range.substr(0, slash).c_str(), &network) != 1)
        return false;
    int bits = std::atoi(range.c_str() + slash + 1);
    if (bits < 0 || bits > 32)
        return false;
    // A prefix of 0 gives an empty mask that matches any IPv4 address; it is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    return (ntohl(address.s_addr) & mask) == (ntohl(network.s_addr) & mask);
}

bool IsAddress(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool IsLoopback(const std::string& host) {
    in_addr v4{};
    const std::string suffix = ".localhost";
    // Counts as loopback: "localhost", any name ending in ".localhost", "::1", and every 127.x.x.x
    // address.
    return host == "localhost" || host == "::1" ||
           (host.size() > suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) ||
           (inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
}

} // namespace

namespace platform {

ProxySettings SystemProxySettings() {
    ProxySettings settings;
    settings.http = WithoutPath(Variable("http_proxy"));
    settings.https = WithoutPath(Variable("https_proxy"));
    std::string list = Variable("no_proxy");
    // Entries are split on commas and spaces. The <= lets the last entry, or an empty list, be
    // visited; empty pieces from doubled separators are dropped below.
    for (size_t pos = 0; pos <= list.size();) {
        size_t end = list.find_first_of(", ", pos);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = Lower(list.substr(pos, end - pos));
        pos = end + 1;
        if (entry == "*") {
            settings.bypassAll = true;
            continue;
        }
        // "*.example.com" and ".example.com" both reduce to "example.com", which BypassesProxy
        // applies to the domain and its subdomains.
        if (entry.rfind("*.", 0) == 0)
            entry.erase(0, 1);
        while (!entry.empty() && entry[0] == '.')
            entry.erase(0, 1);
        // "[::1]" becomes "::1" so that it compares equal to what HostOf returns.
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        if (!entry.empty())
            settings.bypass.push_back(entry);
    }
    return settings;
}

bool BypassesProxy(const ProxySettings& settings, const std::string& host) {
    if (settings.bypassAll)
        return true;
    const std::string name = Lower(host);
    for (const std::string& entry : settings.bypass) {
        if (entry.find('/') != std::string::npos) {
            if (InRange(name, entry))
                return true;
        } else if (name == entry ||
                   (name.size() > entry.size() && !IsAddress(name) &&
                    name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
                    name[name.size() - entry.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

std::string ProxyFor(const ProxySettings& settings, const std::string& url) {
    const std::string scheme = Lower(url.substr(0, url.find("://")));
    const std::string& proxy = scheme == "https" ? settings.https : settings.http;
    const std::string host = HostOf(url);
    // An empty result means the URL is fetched without a proxy.
    if (proxy.empty() || IsLoopback(host) || BypassesProxy(settings, host))
        return {};
    return proxy;
}

bool ProxyAddress(const std::string& proxy, std::string& host, int& port) {
    host = HostOf(proxy);
    // 1080 is used when the address gives no usable port.
    port = 1080;
    const std::string authority = AuthorityOf(proxy);
    size_t colon = authority.rfind(':');
    // A colon followed later by ']' lies inside an IPv6 literal, so "[fd00::1]" keeps the default
    // while "[fd00::1]:3128" gives 3128. A port outside 1..65535, or one that is not a number,
    // also keeps the default.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        int given = std::atoi(authority.c_str() + colon + 1);
        if (given > 0 && given < 65536)
            port = given;
    }
    return !host.empty();
}

bool ProxyCredentials(const std::string& proxy, std::string& user, std::string& password) {
    const std::string info = UserInfoOf(proxy);
    const size_t colon = info.find(':');
    // Without a colon all of the user information is the user name and the password is empty; both
    // parts are percent-decoded, and the result is true only for a non-empty user.
    user = PercentDecoded(info.substr(0, colon));
    password = colon == std::string::npos ? std::string() : PercentDecoded(info.substr(colon + 1));
    return !user.empty();
}

} // namespace platform
