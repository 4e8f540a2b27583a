// The server's answers to the login post and the new-message check: any
// bytes as the body of an answer with status 200, read by Login() and
// CheckNewMessages() through CHttpFile and ReadAnswerLine as they come from
// the network. Only the transfer itself is left out: the library's calls of
// afx_internal::PerformInternetRequest come here (the linker's --wrap), and
// the input is the answer.
//
// What must hold, against a reader of the answer lines written here from
// Transport.h (lines end at LF, CRs are dropped, a line of more than 255
// bytes reads as empty, a line is read as text up to a zero byte):
// - Login succeeds exactly when the first line is "success"; it then takes
//   the user label, the session token, the login value and the login number
//   from the next four lines (an empty line leaves its field), and reports
//   online when it has a token. Otherwise it shows one message: the second
//   line.
// - The check finds the user online exactly when the first line is
//   "success" and the second is not empty; the count is that line's number.
//   Offline the count is 0.
#include "Check.h"

#include "afx/InternetRequest.h"
#include "app/TallowbirdApp.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string g_body; // the answer the server gives
int g_requests = 0;
std::vector<std::u16string> g_messages; // message boxes shown

std::string Utf8(const CString& text) { return AfxToUtf8(text); }

// The lines as the protocol reads them, one after another; past the end of
// the body every line is empty.
class AnswerLines {
public:
    explicit AnswerLines(const std::string& body) : m_body(body) {}
    std::string Next() {
        std::string line;
        while (m_pos < m_body.size() && m_body[m_pos] != '\n') {
            if (m_body[m_pos] != '\r')
                line += m_body[m_pos];
            ++m_pos;
        }
        if (m_pos < m_body.size())
            ++m_pos; // the LF
        if (line.size() > 255)
            return {};
        return line.substr(0, line.find('\0'));
    }

private:
    const std::string& m_body;
    size_t m_pos = 0;
};

CString Decoded(const std::string& line) { return AfxFromUtf8(line); }

// StrToIntA: blanks, a sign, decimal digits, wrapping as an unsigned number.
int Number(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (line[i] == '-' || line[i] == '+')
        negative = line[i++] == '-';
    unsigned value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned>(line[i] - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

void ResetSession() {
    g_appState = AppState();
    g_appState.server = u"127.0.0.1";
    g_appState.port = 7890;
    g_appState.context = u"oa";
    g_appState.userName = u"user01";
    g_appState.password = u"pass01";
    theApp.m_strLoginValue = u"(before)";
    theApp.m_nLoginValue = -1;
    g_messages.clear();
    g_requests = 0;
}

void CheckLogin() {
    AnswerLines lines(g_body);
    const std::string first = lines.Next(), label = lines.Next(), token = lines.Next(),
                      value = lines.Next(), number = lines.Next();
    const bool success = first == "success";

    const int result = Login();
    FUZZ_CHECK(g_requests == 1, "Login made %d requests", g_requests);
    FUZZ_CHECK(result == (success ? 1 : 0), "first line \"%s\", Login gave %d", first.c_str(),
               result);
    if (!success) {
        FUZZ_CHECK(g_messages.size() == 1, "a failed login shows one message, not %zu",
                   g_messages.size());
        FUZZ_CHECK(g_messages[0] == Decoded(label).str(), "message \"%s\", second line \"%s\"",
                   AfxToUtf8(g_messages[0].c_str()).c_str(), label.c_str());
        FUZZ_CHECK(g_appState.loginStatus == 0, "a failed login left status %d",
                   g_appState.loginStatus);
        return;
    }
    FUZZ_CHECK(g_messages.empty(), "a successful login shows no message");
    FUZZ_CHECK(g_appState.userLabel == Decoded(label), "user label \"%s\", line \"%s\"",
               Utf8(g_appState.userLabel).c_str(), label.c_str());
    FUZZ_CHECK(g_appState.sessionToken == Decoded(token), "token \"%s\", line \"%s\"",
               Utf8(g_appState.sessionToken).c_str(), token.c_str());
    FUZZ_CHECK(g_appState.loginStatus == (token.empty() ? 0 : 1), "status %d with token \"%s\"",
               g_appState.loginStatus, token.c_str());
    FUZZ_CHECK(theApp.m_strLoginValue == Decoded(value), "login value \"%s\", line \"%s\"",
               Utf8(theApp.m_strLoginValue).c_str(), value.c_str());
    FUZZ_CHECK(theApp.m_nLoginValue == (number.empty() ? -1 : Number(number)),
               "login number %d, line \"%s\"", theApp.m_nLoginValue, number.c_str());
}

void CheckNewMessageCount() {
    AnswerLines lines(g_body);
    const std::string first = lines.Next(), count = lines.Next();
    const bool online = first == "success" && !count.empty();

    g_appState.sessionToken = u"a+b/c=";
    g_requests = 0;
    const int result = CheckNewMessages();
    FUZZ_CHECK(g_requests == 1, "the check made %d requests", g_requests);
    FUZZ_CHECK(g_appState.loginStatus == (online ? 1 : 2), "status %d for lines \"%s\", \"%s\"",
               g_appState.loginStatus, first.c_str(), count.c_str());
    if (online) {
        const int expected = static_cast<int>(wcstol(Decoded(count), nullptr, 10));
        FUZZ_CHECK(result == expected, "count %d, line \"%s\"", result, count.c_str());
        FUZZ_CHECK(!g_appState.statusText.IsEmpty(), "online without a status text");
    } else {
        FUZZ_CHECK(result == 0, "offline with count %d", result);
    }
}

} // namespace

// Stands in for the transfer: every request gets the input as its answer.
afx_internal::InternetResponse
ServeInput(const afx_internal::InternetRequest& request, UINT_PTR)
    __asm__("__wrap__ZN12afx_internal22PerformInternetRequestERKNS_15InternetRequestEm");
afx_internal::InternetResponse ServeInput(const afx_internal::InternetRequest& request, UINT_PTR) {
    ++g_requests;
    FUZZ_CHECK(request.url.rfind("http://127.0.0.1:7890/oa/client.do", 0) == 0,
               "request to %s", request.url.c_str());
    afx_internal::InternetResponse response;
    response.status = 200;
    response.body = g_body;
    return response;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The application's name, as start-up sets it (the user agent of the login).
    static CString title;
    title.LoadString(AFX_IDS_APP_TITLE);
    theApp.m_pszAppName = title;
    platform::test::SetMessageBoxHandler(
        [](HWND, const std::u16string& text, const std::u16string&, UINT) {
            g_messages.push_back(text);
            return IDOK;
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_body.assign(reinterpret_cast<const char*>(data), size);
    ResetSession();
    CheckLogin();
    CheckNewMessageCount();
    return 0;
}
