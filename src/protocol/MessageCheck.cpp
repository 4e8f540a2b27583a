/*
 * Runs the periodic new-message check on a thread timer. Each tick calls CheckNow, which fetches
 * newMessage with the session token. JudgeAnswer or SetCheckFailed then sets loginStatus and
 * statusText, and the count goes on to ShowCheckResult.
 */
#include "protocol/MessageCheck.h"

#include "app/TallowbirdApp.h"
#include "protocol/ServerInfo.h"
#include "protocol/Transport.h"
#include "protocol/URLEncode.h"
#include "res/resource.h"

#include <algorithm>

namespace {

// Longest period a thread timer takes (about 24.8 days).
constexpr long long kMaxTimerPeriodMs = 0x7FFFFFFF;

void SetCheckFailed(UINT nTextId) {
    g_appState.loginStatus = 2;
    g_appState.statusText.LoadString(nTextId);
}

// Judges an answer with status 200 and returns the count.
int JudgeAnswer(CHttpFile* pFile, const CURLEncode& encoder) {
    char szLine[kAnswerLineSize];
    ReadAnswerLine(pFile, szLine);
    // The answer lines are "success", the count, then a line whose presence alone picks the
    // new-messages text. For "success", "3", "x" the text names 3; with an empty third line it is
    // the logged-in text, and 3 is returned either way.
    if (std::string(szLine) != "success") {
        SetCheckFailed(IDS_TOKEN_ERROR);
        return 0;
    }
    ReadAnswerLine(pFile, szLine);
    if (szLine[0] == 0) {
        SetCheckFailed(IDS_TOKEN_ERROR);
        return 0;
    }
    CString strCount = encoder.DecodeText(szLine);
    // A count line without leading digits yields 0.
    int nCount = static_cast<int>(wcstol(strCount, nullptr, 10));
    ReadAnswerLine(pFile, szLine);
    g_appState.loginStatus = 1;
    if (szLine[0] != 0)
        AfxFormatString1(g_appState.statusText, IDS_NEW_MESSAGES, strCount);
    else
        g_appState.statusText.LoadString(IDS_LOGGED_IN);
    return nCount;
}

} // namespace

void StartCheckTimer() {
    if (g_appState.checkTimerId != 0)
        KillTimer(nullptr, g_appState.checkTimerId);
    long long nMinutes = std::max(g_appState.checkIntervalMinutes, kMinCheckIntervalMinutes);
    // The product is taken in long long, so large intervals cannot overflow int. For example, 5
    // minutes give 300000 ms, while 35792 minutes (2147520000 ms) are clamped to 0x7FFFFFFF.
    UINT nPeriod = static_cast<UINT>(std::min(nMinutes * 60000, kMaxTimerPeriodMs));
    // With a null window the id 1 is ignored and SetTimer returns a new id. That id is kept so the
    // next call can kill the timer.
    g_appState.checkTimerId = SetTimer(nullptr, 1, nPeriod, OnCheckTimer);
}

void CALLBACK OnCheckTimer(HWND, UINT, UINT_PTR, DWORD) { CheckNow(); }

void CheckNow() {
    int nCount = CheckNewMessages();
    theApp.StopBlinkTimer();
    ShowCheckResult(nCount, g_appState.loginStatus);
}

int CheckNewMessages() {
    CURLEncode encoder;
    encoder.m_nCodePage = CP_UTF8;
    CString strUrl = BuildBaseUrl() + u"/client.do?method=newMessage&enc=UTF-8" + u"&t=" +
                     encoder.EncodeText(g_appState.sessionToken);

    CInternetSession session(g_szFetchAgent, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
    CHttpFile* pFile = nullptr;
    int nCount = 0;
    try {
        pFile = session.OpenURL(strUrl, 1, INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0);
        DWORD dwStatus = 0;
        pFile->QueryInfoStatusCode(dwStatus);
        if (dwStatus != HTTP_STATUS_OK)
            SetCheckFailed(IDS_TOKEN_ERROR);
        else
            nCount = JudgeAnswer(pFile, encoder);
    } catch (CException* e) {
        e->Delete();
        SetCheckFailed(IDS_CHECK_CONNECT);
        nCount = 0;
    }
    if (pFile != nullptr) {
        pFile->Close();
        delete pFile;
    }
    session.Close();
    return nCount;
}
