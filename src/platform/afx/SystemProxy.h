// The desktop's proxy, taken the way desktop programs take it: the variables
// http_proxy, https_proxy and no_proxy (each in lower case, else in upper
// case). The new-message check and the browser view both follow it, so a
// request either goes through the same proxy or straight to the server.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProxySettings {
    std::string http, https;         // "host:port" or a URL; empty: direct
    std::vector<std::string> bypass; // no_proxy's hosts, domains and ranges
    bool bypassAll = false;          // no_proxy is "*"
};

ProxySettings SystemProxySettings();

// The proxy for a request to the URL, or "" to go direct. Loopback (localhost
// and its addresses) is always reached direct, as the web engine does.
std::string ProxyFor(const ProxySettings& settings, const std::string& url);

// Whether no_proxy sends requests to the host (a name or an address) direct:
// the host itself, any name under a domain, an address in a range
// ("10.0.0.0/8"), without regard to case.
bool BypassesProxy(const ProxySettings& settings, const std::string& host);

// The proxy's host and port ("http://user@proxy:3128" gives proxy and 3128;
// without a port, 1080 as libcurl takes it); false when there is no host.
bool ProxyAddress(const std::string& proxy, std::string& host, int& port);

// The user's name and password the proxy's address carries, percent-decoded
// ("http://li%20si:p%40ss@proxy:3128" gives "li si" and "p@ss"); false when
// it names no user.
bool ProxyCredentials(const std::string& proxy, std::string& user, std::string& password);

} // namespace platform
