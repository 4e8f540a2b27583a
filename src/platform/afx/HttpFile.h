// CHttpFile: one HTTP request and its answer. A request opened on a
// connection is sent whole at EndRequest; the answer's body is then held in
// memory and read from the start with Read.
#pragma once

#include "afx/InetDefs.h"
#include "afx/InternetRequest.h"
#include "afx/Object.h"

class CHttpFile : public CObject {
public:
    // A request to be sent (made by CHttpConnection::OpenRequest and
    // CInternetSession::OpenURL).
    CHttpFile(afx_internal::InternetRequest request, UINT_PTR dwContext);
    ~CHttpFile() override = default;
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // Header lines separated by CR LF, sent exactly as written. With
    // HTTP_ADDREQ_FLAG_ADD_IF_NEW a line whose name is already present is
    // left out; with HTTP_ADDREQ_FLAG_REPLACE it replaces the present one.
    // A length of -1 takes the text up to its terminating zero.
    BOOL AddRequestHeaders(LPCWSTR pstrHeaders, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW,
                           int dwHeadersLen = -1);
    // Starts a request whose body of dwTotalLen bytes follows through Write.
    BOOL SendRequestEx(DWORD dwTotalLen, DWORD dwFlags = HSR_INITIATE, UINT_PTR dwContext = 1);
    void Write(const void* lpBuf, UINT nCount);
    // Sends the request and receives the answer. Throws CInternetException*
    // when the network fails or the body written differs from the length
    // announced to SendRequestEx.
    BOOL EndRequest(DWORD dwFlags = 0, void* lpBuffIn = nullptr, UINT_PTR dwContext = 1);

    // The status code of the answer; FALSE before an answer was received.
    BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
    // Copies up to nCount further bytes of the answer's body; 0 at its end.
    UINT Read(void* lpBuf, UINT nCount);
    void Close();

private:
    enum class State { Opened, Sending, Answered, Closed };

    [[noreturn]] void fail(DWORD error) const;

    State m_state;
    UINT_PTR m_dwContext;
    afx_internal::InternetRequest m_request;
    DWORD m_dwDeclaredLength = 0;
    afx_internal::InternetResponse m_response;
    size_t m_nReadPos = 0;
};
