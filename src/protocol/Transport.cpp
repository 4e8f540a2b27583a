/*
 * Holds what every request shares: the base URL, the header block of the form posts, and a line
 * reader over the answer body.
 */
#include "protocol/Transport.h"

#include "app/AppState.h"

#include <cstring>

const WCHAR g_szRequestHeaders[] = u"Content-Type:application/x-www-form-urlencoded\r\n"
                                   u"pinewick:ambervale\r\n";

const WCHAR g_szFetchAgent[] = u"HttpClient";

CString BuildBaseUrl() {
    CString url = CString(u"http://") + g_appState.server;
    if (g_appState.port != 80)
        url.AppendFormat(u":%d", g_appState.port);
    return url + u"/" + g_appState.context;
}

void ReadAnswerLine(CHttpFile* pFile, char buffer[kAnswerLineSize]) {
    std::memset(buffer, 0, kAnswerLineSize);
    if (pFile == nullptr)
        return;
    int length = 0;
    bool tooLong = false;
    char c;
    // Reads one byte at a time until LF or the end of the body. A CR is skipped anywhere in the
    // line, and bytes past 255 only set tooLong, so the whole line is still consumed.
    while (pFile->Read(&c, 1) == 1 && c != '\n') {
        if (c == '\r')
            continue;
        if (length < kAnswerLineSize - 1)
            buffer[length++] = c;
        else
            tooLong = true;
    }
    if (tooLong)
        std::memset(buffer, 0, kAnswerLineSize);
}
