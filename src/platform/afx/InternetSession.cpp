/*
 * Turns the session's agent and proxy settings into requests. The constructor converts the
 * wide-character arguments to UTF-8 once. GetHttpConnection only checks the server name before it
 * hands out a connection object. OpenURL builds a GET request from the stored settings, lets the
 * file object add the caller's header lines and sends it before returning. Nothing is held open
 * between calls, so Close has nothing to release.
 */
#include "afx/InternetSession.h"

#include "afx/HttpConnection.h"
#include "afx/HttpFile.h"
#include "afx/InternetException.h"
#include "afx/String.h"
#include "afx/WinApp.h"

#include <memory>

namespace {
// A null pointer becomes an empty string, so an absent proxy or bypass list is stored as empty
// text.
std::string utf8(LPCWSTR s) { return s ? AfxToUtf8(s) : std::string(); }
} // namespace

CInternetSession::CInternetSession(LPCWSTR pstrAgent, UINT_PTR dwContext, DWORD dwAccessType,
                                   LPCWSTR pstrProxyName, LPCWSTR pstrProxyBypass, DWORD)
    : m_agent(utf8(pstrAgent ? pstrAgent : AfxGetAppName())), m_dwContext(dwContext),
      m_dwAccessType(dwAccessType), m_proxy(utf8(pstrProxyName)),
      m_proxyBypass(utf8(pstrProxyBypass)) {}

CInternetSession::~CInternetSession() { Close(); }

CHttpConnection* CInternetSession::GetHttpConnection(LPCWSTR pstrServer, INTERNET_PORT nPort,
                                                     LPCWSTR pstrUserName, LPCWSTR pstrPassword) {
    // This call is made only for its check: the built address is dropped, but an unusable server
    // name throws here, before any connection object is allocated.
    afx_internal::InternetServerUrl(utf8(pstrServer), nPort, false, m_dwContext);
    return new CHttpConnection(this, pstrServer, nPort, pstrUserName, pstrPassword);
}

CHttpFile* CInternetSession::OpenURL(LPCWSTR pstrURL, UINT_PTR dwContext, DWORD,
                                     LPCWSTR pstrHeaders, DWORD dwHeadersLength) {
    afx_internal::InternetRequest request;
    request.url = utf8(pstrURL);
    request.agent = m_agent;
    request.accessType = m_dwAccessType;
    request.proxy = m_proxy;
    request.proxyBypass = m_proxyBypass;
    // The unique_ptr deletes the file if adding headers or sending throws. release hands ownership
    // to the caller only after EndRequest has returned.
    auto file = std::make_unique<CHttpFile>(std::move(request), dwContext);
    if (pstrHeaders != nullptr)
        file->AddRequestHeaders(pstrHeaders, HTTP_ADDREQ_FLAG_ADD,
                                dwHeadersLength == 0 ? -1 : static_cast<int>(dwHeadersLength));
    file->EndRequest(0, nullptr, dwContext);
    return file.release();
}

void CInternetSession::Close() {}
