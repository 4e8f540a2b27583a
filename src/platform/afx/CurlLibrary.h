// libcurl, loaded for the requests and given back between them.
//
// libcurl brings some thirty libraries of its own (TLS, Kerberos, LDAP, SSH,
// IDN and what those need), about 4 MiB of the process once loaded, while a
// client that checks every few minutes spends almost all of its time between
// two requests. So the internet classes load libcurl when a request needs it
// and unload it once no request has run for a few seconds; loading it again
// costs a few milliseconds.
#pragma once

// The options deprecated in newer headers still serve an older library.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

namespace afx_internal {

// The libcurl functions the internet classes call.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_global_cleanup) global_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;
};

// Keeps libcurl loaded while it lives. False when the library cannot be
// loaded (said once on standard error). Leases may be held on any thread.
class CurlLease {
public:
    CurlLease();
    ~CurlLease();
    CurlLease(const CurlLease&) = delete;
    CurlLease& operator=(const CurlLease&) = delete;

    explicit operator bool() const { return m_api != nullptr; }
    const CurlApi* operator->() const { return m_api; }

    // A transfer ended while its host name was still being looked up:
    // libcurl leaves its resolver thread running in the library's code, so
    // the library stays loaded for the rest of the program's life.
    static void KeepLoaded();

private:
    const CurlApi* m_api;
};

} // namespace afx_internal

namespace platform::test {
// How long the library stays loaded after the last request (milliseconds;
// 0 restores the default).
void SetCurlIdleUnload(int ms);
} // namespace platform::test
