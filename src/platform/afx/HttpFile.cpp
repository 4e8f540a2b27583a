/*
 * Carries one request through four states. Opened allows header changes and SendRequestEx. Sending
 * allows Write up to the declared length. EndRequest performs the whole exchange at once and moves
 * to Answered, where the status and buffered body can be read. Close ends everything. Calls made
 * in the wrong state throw CInternetException* through fail, except header, status and read calls,
 * which return FALSE or 0.
 */
#include "afx/HttpFile.h"

#include "afx/InternetException.h"
#include "afx/String.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// A line without a colon is all name.
std::string headerName(const std::string& line) {
    size_t colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(0, colon);
}

// The sizes are compared first, so strncasecmp checks whole names: "Accept" does not match
// "Accept-Language".
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

CHttpFile::CHttpFile(afx_internal::InternetRequest request, UINT_PTR dwContext)
    : m_state(State::Opened), m_dwContext(dwContext), m_request(std::move(request)) {}

void CHttpFile::fail(DWORD error) const { AfxThrowInternetException(m_dwContext, error); }

BOOL CHttpFile::AddRequestHeaders(LPCWSTR pstrHeaders, DWORD dwFlags, int dwHeadersLen) {
    if (pstrHeaders == nullptr || m_state != State::Opened)
        return FALSE;
    std::u16string text = dwHeadersLen < 0
                              ? std::u16string(pstrHeaders)
                              : std::u16string(pstrHeaders, static_cast<size_t>(dwHeadersLen));
    std::string bytes = AfxToUtf8(text.c_str());
    size_t start = 0;
    while (start < bytes.size()) {
        // Splitting at LF and dropping a trailing CR accepts both CR LF and bare LF; blank lines
        // are skipped.
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::string name = headerName(line);
        // Matches lines OpenRequest put in, such as Referer and Accept, and lines added earlier in
        // this same call.
        auto present =
            std::find_if(m_request.headers.begin(), m_request.headers.end(),
                         [&](const std::string& h) { return sameName(headerName(h), name); });
        // REPLACE wins when both flags are set. With neither flag, every line is appended, even a
        // duplicate name.
        if (dwFlags & HTTP_ADDREQ_FLAG_REPLACE) {
            if (present != m_request.headers.end())
                *present = line;
            else
                m_request.headers.push_back(line);
        } else if (!(dwFlags & HTTP_ADDREQ_FLAG_ADD_IF_NEW) || present == m_request.headers.end()) {
            m_request.headers.push_back(line);
        }
    }
    return TRUE;
}

BOOL CHttpFile::SendRequestEx(DWORD dwTotalLen, DWORD, UINT_PTR) {
    if (m_state != State::Opened)
        fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    m_dwDeclaredLength = dwTotalLen;
    m_request.body.clear();
    // hasBody lets verbs other than POST carry the written body.
    m_request.hasBody = true;
    m_state = State::Sending;
    return TRUE;
}

void CHttpFile::Write(const void* lpBuf, UINT nCount) {
    if (m_state != State::Sending)
        fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // With 10 bytes declared and 6 written, a Write of 5 makes 11 and throws before anything is
    // appended.
    if (m_request.body.size() + nCount > m_dwDeclaredLength)
        fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    m_request.body.append(static_cast<const char*>(lpBuf), nCount);
}

BOOL CHttpFile::EndRequest(DWORD, void*, UINT_PTR) {
    // A body still short of its declared length throws. Calling from Answered or Closed throws
    // too, so a request is sent at most once.
    if (m_state == State::Sending && m_request.body.size() != m_dwDeclaredLength)
        fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (m_state != State::Opened && m_state != State::Sending)
        fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // When the transfer throws, the state stays Opened or Sending.
    m_response = afx_internal::PerformInternetRequest(m_request, m_dwContext);
    m_nReadPos = 0;
    m_state = State::Answered;
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& dwStatusCode) const {
    if (m_state != State::Answered)
        return FALSE;
    dwStatusCode = m_response.status;
    return TRUE;
}

UINT CHttpFile::Read(void* lpBuf, UINT nCount) {
    if (m_state != State::Answered || lpBuf == nullptr)
        return 0;
    // m_nReadPos never passes the body's size, so at the end n is 0.
    size_t n = std::min<size_t>(nCount, m_response.body.size() - m_nReadPos);
    std::memcpy(lpBuf, m_response.body.data() + m_nReadPos, n);
    m_nReadPos += n;
    return static_cast<UINT>(n);
}

void CHttpFile::Close() {
    // After Close, Read returns 0, QueryInfoStatusCode returns FALSE, and EndRequest throws.
    m_state = State::Closed;
    m_response = {};
    m_nReadPos = 0;
}
