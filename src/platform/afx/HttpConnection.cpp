/*
 * Turns a server, port and credentials into requests. OpenRequest builds an InternetRequest from
 * this connection's server and the session's agent and proxy settings, adds Referer and Accept
 * lines, and hands it to a new CHttpFile that sends nothing until EndRequest. Close does nothing.
 */
#include "afx/HttpConnection.h"

#include "afx/HttpFile.h"
#include "afx/InternetSession.h"
#include "afx/String.h"

namespace {
// A null string becomes empty, so null object names, referers and versions need no separate case
// below.
std::string utf8(LPCWSTR s) { return s ? AfxToUtf8(s) : std::string(); }

// Any number not listed, HTTP_VERB_GET included, gives "GET".
const char* verbName(int nVerb) {
    switch (nVerb) {
    case HTTP_VERB_POST:
        return "POST";
    case HTTP_VERB_HEAD:
        return "HEAD";
    case HTTP_VERB_PUT:
        return "PUT";
    case HTTP_VERB_DELETE:
        return "DELETE";
    default:
        return "GET";
    }
}
} // namespace

CHttpConnection::CHttpConnection(CInternetSession* pSession, LPCWSTR pstrServer,
                                 INTERNET_PORT nPort, LPCWSTR pstrUserName, LPCWSTR pstrPassword)
    : m_pSession(pSession), m_server(utf8(pstrServer)), m_nPort(nPort),
      m_userName(utf8(pstrUserName)), m_password(utf8(pstrPassword)) {}

CHttpFile* CHttpConnection::OpenRequest(int nVerb, LPCWSTR pstrObjectName, LPCWSTR pstrReferer,
                                        UINT_PTR dwContext, LPCWSTR* ppstrAcceptTypes,
                                        LPCWSTR pstrVersion, DWORD dwFlags) {
    afx_internal::InternetRequest request;
    std::string object = utf8(pstrObjectName);
    // A relative or empty object name gets a leading slash: "index.html" becomes "/index.html",
    // and null or "" becomes "/".
    if (object.empty() || object.front() != '/')
        object.insert(object.begin(), '/');
    // Throws CInternetException* when the server name is empty or would move or break the request.
    request.url = afx_internal::InternetServerUrl(
                      m_server, m_nPort, (dwFlags & INTERNET_FLAG_SECURE) != 0, dwContext) +
                  object;
    request.verb = verbName(nVerb);
    // Only an exact "HTTP/1.0" selects HTTP 1.0; a null version takes HTTP_VERSION.
    request.http10 = utf8(pstrVersion ? pstrVersion : HTTP_VERSION) == "HTTP/1.0";
    request.agent = m_pSession->agent();
    request.accessType = m_pSession->accessType();
    request.proxy = m_pSession->proxyName();
    request.proxyBypass = m_pSession->proxyBypass();
    request.userName = m_userName;
    request.password = m_password;
    if (pstrReferer != nullptr && *pstrReferer != 0)
        request.headers.push_back("Referer: " + utf8(pstrReferer));
    if (ppstrAcceptTypes != nullptr && *ppstrAcceptTypes != nullptr) {
        std::string accept = "Accept: ";
        for (LPCWSTR* type = ppstrAcceptTypes; *type != nullptr; ++type)
            accept += (type == ppstrAcceptTypes ? "" : ", ") + utf8(*type);
        request.headers.push_back(accept);
    }
    return new CHttpFile(std::move(request), dwContext);
}

void CHttpConnection::Close() {}
