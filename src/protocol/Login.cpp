/*
 * Posts the login form and reads its answer. Login builds the body from g_appState (the user name
 * encoded twice, WrapPassword's value escaped, the auth mode) and posts it to client.do under the
 * context. A first answer line of "success" lets ReadLoginAnswer fill the session fields. Any
 * other answer, a non-200 status or an MFC exception becomes a message, which ShowLoginFailure
 * shows only after every handle is closed.
 */
#include "protocol/Login.h"

#include "app/TallowbirdApp.h"
#include "protocol/Base64.h"
#include "protocol/Transport.h"
#include "protocol/URLEncode.h"
#include "res/resource.h"

#include <cstdlib>

namespace {

constexpr int kWrapBufferSize = 256;

void ShowLoginFailure(const CString& strText) {
    CString strCaption;
    strCaption.LoadString(IDS_LOGIN_FAILED);
    CWnd* pMainWnd = AfxGetMainWnd();
    MessageBoxW(pMainWnd ? pMainWnd->GetSafeHwnd() : nullptr, strText, strCaption, MB_OK);
}

// Reads the lines after a first line of "success" into the session fields.
// An empty line leaves its field as it was.
void ReadLoginAnswer(CHttpFile* pFile, const CURLEncode& encoder) {
    // The four lines after "success" are the user label, the token, a text value and a number.
    // Each read consumes one line, so the reads must keep this order.
    char szLine[kAnswerLineSize];
    ReadAnswerLine(pFile, szLine);
    if (szLine[0] != 0)
        g_appState.userLabel = encoder.DecodeText(szLine);
    ReadAnswerLine(pFile, szLine);
    if (szLine[0] != 0)
        g_appState.sessionToken = encoder.DecodeText(szLine);
    if (!g_appState.sessionToken.IsEmpty())
        g_appState.loginStatus = 1;
    ReadAnswerLine(pFile, szLine);
    if (szLine[0] != 0)
        theApp.m_strLoginValue = encoder.DecodeText(szLine);
    ReadAnswerLine(pFile, szLine);
    if (szLine[0] != 0)
        theApp.m_nLoginValue = StrToIntA(szLine);
}

} // namespace

std::string WrapPassword(LPCWSTR password) {
    CString strText;
    // With r = 37 and password "abc" the text is "37:abc"; a null password gives "37:".
    strText.Format(u"%d:%s", std::rand() & 0xFF, password ? password : u"");
    char buffer[kWrapBufferSize];
    int nLength = WideCharToMultiByte(CP_UTF8, 0, strText, strText.GetLength(), buffer,
                                      kWrapBufferSize, nullptr, nullptr);
    if (nLength <= 0)
        return std::string();
    char encoded[512]; // 256 bytes take 344 characters
    Base64Encode(reinterpret_cast<const BYTE*>(buffer), static_cast<size_t>(nLength), encoded);
    // Base64Encode writes no terminator, so the length comes from Base64EncodedLength: the 6 bytes
    // of "37:abc" give 4 × 2 = 8 characters.
    return std::string(encoded, Base64EncodedLength(static_cast<size_t>(nLength)));
}

int Login() {
    theApp.m_strLoginValue.Empty();

    CURLEncode encoder;
    encoder.m_nCodePage = CP_UTF8;
    const bool bDynamic = g_appState.authMode == 1;

    CString strObject = g_appState.context.IsEmpty()
                            ? CString(u"/client.do")
                            : CString(u"/") + g_appState.context + u"/client.do";
    // The server expects the user name percent-encoded twice.
    CString strBody = u"method=login&u=";
    // A space becomes "%20" and then "%2520", since "%" is escaped too. A first result longer than
    // 256 characters makes the second pass, and so the u value, empty.
    strBody += encoder.EncodeText(encoder.EncodeText(g_appState.userName));
    strBody += u"&kec=2&ip=&enc=UTF-8";
    strBody += u"&p=";
    // The Base64 characters +, / and = are in the unsafe set and go out as %2B, %2F and %3D;
    // letters and digits stay as they are.
    strBody += encoder.EscapeBytes(
        WrapPassword(bDynamic ? g_appState.dynamicPassword : g_appState.password));
    strBody += bDynamic ? u"&auth=dynamic" : u"&auth=static";
    // The ANSI code page is UTF-8 here; the body is ASCII in any case.
    std::string body = AfxToUtf8(strBody);

    CInternetSession session(AfxGetAppName(), 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
    CHttpConnection* pConnection = nullptr;
    CHttpFile* pFile = nullptr;
    int nResult = 0;
    CString strMessage;
    try {
        pConnection = session.GetHttpConnection(
            g_appState.server, static_cast<INTERNET_PORT>(g_appState.port), nullptr, nullptr);
        pFile = pConnection->OpenRequest(HTTP_VERB_POST, strObject, nullptr, 1, nullptr, nullptr,
                                         INTERNET_FLAG_EXISTING_CONNECT);
        // The order is needed: headers first, then SendRequestEx announcing body.size() bytes, a
        // Write of exactly that many, and EndRequest before the status is queried.
        pFile->AddRequestHeaders(g_szRequestHeaders, HTTP_ADDREQ_FLAG_ADD_IF_NEW, -1);
        pFile->SendRequestEx(static_cast<DWORD>(body.size()), HSR_INITIATE, 1);
        pFile->Write(body.data(), static_cast<UINT>(body.size()));
        pFile->EndRequest(0, nullptr, 1);

        DWORD dwStatus = 0;
        pFile->QueryInfoStatusCode(dwStatus);
        if (dwStatus != HTTP_STATUS_OK) {
            CString strStatus;
            strStatus.Format(u"%u", static_cast<unsigned>(dwStatus));
            AfxFormatString1(strMessage, IDS_SERVER_STATUS, strStatus);
        } else {
            char szLine[kAnswerLineSize];
            ReadAnswerLine(pFile, szLine);
            // A first line that is empty, too long or anything but "success" counts as a refusal,
            // and the next line is taken as the server's reason.
            if (std::string(szLine) == "success") {
                ReadLoginAnswer(pFile, encoder);
                nResult = 1;
            } else {
                ReadAnswerLine(pFile, szLine);
                strMessage = encoder.DecodeText(szLine);
            }
        }
    } catch (CException* e) {
        // Any MFC failure in the exchange ends here. The catcher must delete the exception object
        // it receives by pointer.
        e->Delete();
        AfxFormatString1(strMessage, IDS_SERVER_CONNECT, BuildBaseUrl());
    }

    if (pFile != nullptr) {
        pFile->Close();
        delete pFile;
    }
    if (pConnection != nullptr) {
        pConnection->Close();
        delete pConnection;
    }
    session.Close();

    // Shown after the request is released, so no connection waits on the user.
    if (nResult == 0)
        ShowLoginFailure(strMessage);
    return nResult;
}
