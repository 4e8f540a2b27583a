// CInternetSession: the user agent and proxy settings shared by the requests
// made through it. Nothing stays open between requests.
#pragma once

#include "afx/InetDefs.h"
#include "afx/Object.h"

#include <string>

class CHttpConnection;
class CHttpFile;

class CInternetSession : public CObject {
public:
    // A null agent stands for the application's name.
    explicit CInternetSession(LPCWSTR pstrAgent = nullptr, UINT_PTR dwContext = 1,
                              DWORD dwAccessType = PRE_CONFIG_INTERNET_ACCESS,
                              LPCWSTR pstrProxyName = nullptr, LPCWSTR pstrProxyBypass = nullptr,
                              DWORD dwFlags = 0);
    ~CInternetSession() override;
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // A connection to one HTTP server; the caller deletes it. Port 0 is the
    // default port. Throws CInternetException* for a name that cannot be a host.
    CHttpConnection* GetHttpConnection(LPCWSTR pstrServer,
                                       INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                       LPCWSTR pstrUserName = nullptr,
                                       LPCWSTR pstrPassword = nullptr);

    // Fetches an http or https address with GET and returns the open answer,
    // which the caller closes and deletes. Extra header lines are separated
    // by CR LF; a length of 0 or -1 takes the text up to its terminating zero.
    // Throws CInternetException* when the request fails.
    CHttpFile* OpenURL(LPCWSTR pstrURL, UINT_PTR dwContext = 1,
                       DWORD dwFlags = INTERNET_FLAG_TRANSFER_ASCII, LPCWSTR pstrHeaders = nullptr,
                       DWORD dwHeadersLength = 0);

    void Close();

    UINT_PTR GetContext() const { return m_dwContext; }
    const std::string& agent() const { return m_agent; }
    DWORD accessType() const { return m_dwAccessType; }
    const std::string& proxyName() const { return m_proxy; }
    const std::string& proxyBypass() const { return m_proxyBypass; }

private:
    std::string m_agent;
    UINT_PTR m_dwContext;
    DWORD m_dwAccessType;
    std::string m_proxy;
    std::string m_proxyBypass;
};
