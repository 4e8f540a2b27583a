// The transfer engine of the internet classes, on the libcurl easy interface:
// blocking on the calling thread, proxy from the environment, redirects
// followed, no cookies, and finite time-outs like the Windows internet stack
// so that no request can hang for ever.
#include "afx/InternetRequest.h"

#include "afx/CurlLibrary.h"
#include "afx/SystemProxy.h"

#include "afx/InetDefs.h"
#include "afx/InternetException.h"
#include "afx/InternetTestSeams.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace afx_internal {
namespace {

constexpr int kDefaultConnectMs = 60000;
constexpr int kDefaultIdleMs = 30000;
// The idle time restarts with every byte, so a server that drips bytes
// would hold the calling (user-interface) thread for ever: one request never
// takes longer than this.
constexpr int kDefaultTotalMs = 90000;
constexpr long kMaxRedirects = 10;

std::atomic<int> g_connectMs{kDefaultConnectMs};
std::atomic<int> g_idleMs{kDefaultIdleMs};
std::atomic<int> g_totalMs{kDefaultTotalMs};

void readTimeouts() {
    static std::once_flag once;
    std::call_once(once, [] {
        int connectMs = 0, idleMs = 0, totalMs = 0;
        if (const char* chosen = std::getenv("PINEWICK_INTERNET_TIMEOUTS"))
            if (std::sscanf(chosen, "%d,%d,%d", &connectMs, &idleMs, &totalMs) == 3)
                platform::test::SetInternetTimeouts(connectMs, idleMs, totalMs);
    });
}

DWORD errorFromCurl(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILURE;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
        return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

struct Sink {
    std::string* body;
    bool cut = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    size_t room = kMaxInternetBody - sink->body->size();
    if (n > room) {
        sink->body->append(data, room);
        sink->cut = true;
        return 0; // stops the transfer; what was read is kept
    }
    sink->body->append(data, n);
    return n;
}

// Header names compare without regard to case, in ASCII whatever the locale.
bool hasHeader(const std::vector<std::string>& lines, const char* name) {
    const size_t len = std::char_traits<char>::length(name);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string& line : lines) {
        if (line.size() <= len || line[len] != ':')
            continue;
        size_t i = 0;
        while (i < len && lower(line[i]) == lower(name[i]))
            ++i;
        if (i == len)
            return true;
    }
    return false;
}

// Frees libcurl's objects through the loaded library.
struct CurlDeleter {
    const CurlApi* lib;
    void operator()(CURL* c) const { lib->easy_cleanup(c); }
    void operator()(curl_slist* l) const { lib->slist_free_all(l); }
    void operator()(CURLU* u) const { lib->url_cleanup(u); }
};

// libcurl's own parse of the address; false when it is not one.
bool parsesAsUrl(const CurlLease& lib, const std::string& url, std::string* scheme) {
    std::unique_ptr<CURLU, CurlDeleter> parsed(lib->url(), CurlDeleter{lib.operator->()});
    if (!parsed || lib->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    if (scheme == nullptr)
        return true;
    char* part = nullptr;
    if (lib->url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK)
        return false;
    *scheme = part;
    lib->free(part);
    return true;
}

} // namespace

std::string InternetServerUrl(const std::string& server, WORD port, bool secure, UINT_PTR context) {
    // Characters that would move the request elsewhere or break its line.
    if (server.empty() || server.find_first_of("/?#@\\ \t\r\n") != std::string::npos)
        AfxThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
    std::string host = server;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]"; // an IPv6 literal
    if (port == INTERNET_INVALID_PORT_NUMBER)
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    std::string url = (secure ? "https://" : "http://") + host + ":" + std::to_string(port);
    CurlLease lib;
    if (!lib)
        AfxThrowInternetException(context, ERROR_INTERNET_INTERNAL_ERROR);
    if (!parsesAsUrl(lib, url + "/", nullptr))
        AfxThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
    return url;
}

InternetResponse PerformInternetRequest(const InternetRequest& request, UINT_PTR context) {
    readTimeouts();
    CurlLease lib;
    if (!lib)
        AfxThrowInternetException(context, ERROR_INTERNET_INTERNAL_ERROR);
    const CurlDeleter release{lib.operator->()};
    std::unique_ptr<CURL, CurlDeleter> curl(lib->easy_init(), release);
    if (!curl)
        AfxThrowInternetException(context, ERROR_INTERNET_OUT_OF_HANDLES);
    CURL* c = curl.get();

    // Only web addresses; anything else is refused before a byte is sent.
    std::string scheme;
    if (!parsesAsUrl(lib, request.url, &scheme))
        AfxThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
    if (scheme != "http" && scheme != "https")
        AfxThrowInternetException(context, ERROR_INTERNET_UNRECOGNIZED_SCHEME);

    lib->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // No other protocol, also after a redirect. The names came with 7.85 and
    // the library loaded may be older than the headers built against.
    bool protocolsSet = false;
#if LIBCURL_VERSION_NUM >= 0x075500
    protocolsSet = lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                   lib->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
#endif
    if (!protocolsSet) {
        const long web = CURLPROTO_HTTP | CURLPROTO_HTTPS;
        if (lib->easy_setopt(c, CURLOPT_PROTOCOLS, web) != CURLE_OK ||
            lib->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS, web) != CURLE_OK)
            AfxThrowInternetException(context, ERROR_INTERNET_INTERNAL_ERROR);
    }
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib->easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib->easy_setopt(c, CURLOPT_HTTP_VERSION,
                     request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!request.agent.empty())
        lib->easy_setopt(c, CURLOPT_USERAGENT, request.agent.c_str());
    if (!request.userName.empty()) {
        lib->easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        lib->easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    // Pre-configured access takes the desktop's proxy, decided here as the
    // browser view decides it (libcurl's own reading of the variables differs:
    // it ignores HTTP_PROXY, for one).
    if (request.accessType == INTERNET_OPEN_TYPE_PRECONFIG) {
        const std::string proxy = platform::ProxyFor(platform::SystemProxySettings(), request.url);
        lib->easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        lib->easy_setopt(c, CURLOPT_NOPROXY, "");
    } else if (request.accessType == INTERNET_OPEN_TYPE_DIRECT) {
        lib->easy_setopt(c, CURLOPT_PROXY, "");
    } else if (request.accessType == INTERNET_OPEN_TYPE_PROXY && !request.proxy.empty()) {
        lib->easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str());
        if (!request.proxyBypass.empty())
            lib->easy_setopt(c, CURLOPT_NOPROXY, request.proxyBypass.c_str());
    }

    const int connectMs = g_connectMs.load();
    const long idleSeconds = (g_idleMs.load() + 999) / 1000;
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    lib->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(g_totalMs.load()));

    if (request.verb == "POST") {
        lib->easy_setopt(c, CURLOPT_POST, 1L);
        lib->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        lib->easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.verb == "GET") {
        lib->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.verb == "HEAD") {
        lib->easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        lib->easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
        if (request.hasBody) {
            lib->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            lib->easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    // Header lines go out exactly as given. libcurl's own Accept and Expect
    // lines are dropped (an empty entry removes them): the request carries
    // only what the caller asked for.
    std::unique_ptr<curl_slist, CurlDeleter> headers(nullptr, release);
    auto add = [&](const std::string& line) {
        curl_slist* head = lib->slist_append(headers.get(), line.c_str());
        if (!head)
            AfxThrowInternetException(context, ERROR_NOT_ENOUGH_MEMORY);
        (void)headers.release(); // the same list, now one entry longer
        headers.reset(head);
    };
    for (const std::string& line : request.headers)
        add(line);
    if (!hasHeader(request.headers, "Accept"))
        add("Accept:");
    if (!hasHeader(request.headers, "Expect"))
        add("Expect:");
    lib->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    InternetResponse response;
    Sink sink{&response.body};
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = lib->easy_perform(c);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
        curl_off_t lookedUp = 0;
        if (lib->easy_getinfo(c, CURLINFO_NAMELOOKUP_TIME_T, &lookedUp) != CURLE_OK ||
            lookedUp == 0)
            CurlLease::KeepLoaded();
    }
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.cut))
        AfxThrowInternetException(context, errorFromCurl(rc));
    long status = 0;
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<DWORD>(status);
    return response;
}

} // namespace afx_internal

void platform::test::SetInternetTimeouts(int connectMs, int idleMs, int totalMs) {
    afx_internal::g_connectMs = connectMs > 0 ? connectMs : afx_internal::kDefaultConnectMs;
    afx_internal::g_idleMs = idleMs > 0 ? idleMs : afx_internal::kDefaultIdleMs;
    afx_internal::g_totalMs = totalMs > 0 ? totalMs : afx_internal::kDefaultTotalMs;
}
