/*
 * Turns a check result into tray, sound and page updates. Offline, it switches to the offline
 * icon, drops the broker link and shows the error page. Online, it puts statusText in the tray
 * tip, may play a sound and start blinking, and posts checkInfo with the token to load the server
 * page.
 */
#include "protocol/ServerInfo.h"

#include "app/TallowbirdApp.h"
#include "protocol/Transport.h"
#include "protocol/URLEncode.h"
#include "res/resource.h"
#include "ui/Pages.h"

namespace {
const UINT kBlinkPeriodMs = 1000;
const WCHAR kSoundFile[] = u"msg.wav";
} // namespace

int ShowCheckResult(int nCount, int nStatus) {
    if (nStatus != 1) {
        CString strText;
        strText.LoadString(IDS_OFFLINE);
        theApp.UpdateTrayIcon(IDI_TRAY_OFFLINE, strText);
        theApp.NotifyWithoutTray(nCount, nStatus);
        theApp.DisconnectBroker();
        ShowErrorPage();
        return 0;
    }

    theApp.UpdateTrayIcon(IDI_TRAY_ONLINE, g_appState.statusText);
    theApp.ConnectBroker();
    if (nCount > 0) {
        if (g_appState.soundOn != 0)
            PlaySoundW(kSoundFile, nullptr, SND_ASYNC);
        // Blinking starts only while the main window is hidden.
        if (theApp.m_nCmdShow == SW_HIDE)
            g_appState.blinkTimerId =
                SetTimer(nullptr, 2, kBlinkPeriodMs, &CTallowbirdApp::OnBlinkTimer);
    }
    theApp.NotifyWithoutTray(nCount, nStatus);

    CURLEncode encoder;
    encoder.m_nCodePage = CP_UTF8;
    CString strBody = CString(u"method=checkInfo&v=1.9&enc=UTF-8&t=") +
                      encoder.EncodeText(g_appState.sessionToken);
    ShowServerPage(BuildBaseUrl() + u"/client.do", strBody, g_szRequestHeaders);
    return 1;
}
