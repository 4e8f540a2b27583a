// CHttpConnection: one HTTP server (name and port) of a session, from which
// requests are opened.
#pragma once

#include "afx/InetDefs.h"
#include "afx/Object.h"

#include <string>

class CInternetSession;
class CHttpFile;

class CHttpConnection : public CObject {
public:
    CHttpConnection(CInternetSession* pSession, LPCWSTR pstrServer, INTERNET_PORT nPort,
                    LPCWSTR pstrUserName = nullptr, LPCWSTR pstrPassword = nullptr);
    ~CHttpConnection() override = default;
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // A request for an object path (with an optional query) on this server;
    // the caller closes and deletes it. A null version means "HTTP/1.0"; the
    // verb is HTTP_VERB_POST, HTTP_VERB_GET, ... Nothing is sent before
    // EndRequest.
    CHttpFile* OpenRequest(int nVerb, LPCWSTR pstrObjectName, LPCWSTR pstrReferer = nullptr,
                           UINT_PTR dwContext = 1, LPCWSTR* ppstrAcceptTypes = nullptr,
                           LPCWSTR pstrVersion = nullptr,
                           DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);

    void Close();

private:
    CInternetSession* m_pSession;
    std::string m_server;
    INTERNET_PORT m_nPort;
    std::string m_userName;
    std::string m_password;
};
