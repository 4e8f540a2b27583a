/*
 * Sends the logout request as a plain GET built from the server, the port and the context, leaving
 * the port out when it is 80, and reports only whether the HTTP layer carried it out.
 */
#include "protocol/Logout.h"

#include "app/AppState.h"
#include "protocol/Transport.h"

int Logout() {
    CString strUrl;
    if (g_appState.port == 80)
        strUrl.Format(u"http://%s/%s/client.do?method=logout", static_cast<LPCWSTR>(g_appState.server),
                      static_cast<LPCWSTR>(g_appState.context));
    else
        strUrl.Format(u"http://%s:%d/%s/client.do?method=logout",
                      static_cast<LPCWSTR>(g_appState.server), g_appState.port,
                      static_cast<LPCWSTR>(g_appState.context));

    CInternetSession session(g_szFetchAgent, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0);
    CHttpFile* pFile = nullptr;
    try {
        pFile = session.OpenURL(strUrl, 1, INTERNET_FLAG_TRANSFER_ASCII, nullptr, 0);
        DWORD dwStatus = 0;
        pFile->QueryInfoStatusCode(dwStatus);
        pFile->Close();
        delete pFile;
        session.Close();
        // The cleanup is written in both paths because each one returns from inside the try.
        return 1;
    } catch (CException* e) {
        e->Delete();
        if (pFile != nullptr) {
            pFile->Close();
            delete pFile;
        }
        session.Close();
        return 0;
    }
}
