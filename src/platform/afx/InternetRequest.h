// Internal to the internet classes: one HTTP exchange as handed to the
// transfer engine, and what came back.
#pragma once

#include "win/WinTypes.h"

#include <string>
#include <vector>

namespace afx_internal {

struct InternetRequest {
    std::string url; // complete, http or https
    std::string verb = "GET";
    bool http10 = false;
    std::string agent;
    std::vector<std::string> headers; // lines as given, without CR LF
    std::string body;
    bool hasBody = false;
    std::string userName;
    std::string password;
    DWORD accessType = 0;
    std::string proxy;
    std::string proxyBypass;
};

struct InternetResponse {
    DWORD status = 0;
    std::string body; // at most kMaxInternetBody bytes; the rest is not read
};

// Answers are held in memory; a body beyond this size is cut, as if the
// reader had stopped reading there.
constexpr size_t kMaxInternetBody = 8 * 1024 * 1024;

// Performs the exchange on the calling thread, following redirects.
// Throws CInternetException* when the network fails.
InternetResponse PerformInternetRequest(const InternetRequest& request, UINT_PTR context);

// Builds "scheme://host:port" for a server name; throws
// CInternetException* (invalid URL) when the name cannot be a host.
std::string InternetServerUrl(const std::string& server, WORD port, bool secure, UINT_PTR context);

} // namespace afx_internal
