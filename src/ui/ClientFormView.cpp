/*
 * Sizes the portal view to the 240 by 480 frame, and after each page load builds a single-sign-on
 * path from the session marker in pages of the configured server. OnDocumentComplete first filters
 * the URL through IsServerDocument, which compares the parsed scheme, host and port with the
 * shared record g_appState. It then walks document, body and inner HTML, releasing each COM object
 * it obtained. The result lands in m_strSsoPath for other code to read.
 */
#include "ui/ClientFormView.h"

#include "afx/Inet.h"
#include "app/AppState.h"

IMPLEMENT_DYNCREATE(CClientFormView, CHtmlView)

// clang-format off
BEGIN_MESSAGE_MAP(CClientFormView, CHtmlView)
END_MESSAGE_MAP()
// clang-format on

namespace {
const WCHAR kSessionMarker[] = u"DSESSIONID=";
const WCHAR kEndMarker[] = u"&amp;";
const WCHAR kSsoPrefix[] = u"/login/corvane_sso_login.jsp?";

// A document of the OA server itself. A page of another site, reached by a
// link from the information page, must not choose the session the helper
// object hands out.
bool IsServerDocument(LPCWSTR lpszURL) {
    DWORD dwService = 0;
    CString strServer, strObject;
    INTERNET_PORT nPort = 0;
    // Only plain HTTP passes, with the host matched ignoring case and the port matched exactly; a
    // URL that does not parse is rejected.
    return AfxParseURL(lpszURL, dwService, strServer, strObject, nPort) &&
           dwService == AFX_INET_SERVICE_HTTP && strServer.CompareNoCase(g_appState.server) == 0 &&
           nPort == g_appState.port;
}
} // namespace

void CClientFormView::OnInitialUpdate() {
    SetScaleToFitSize(SIZE{240, 480});
    CFormView::OnInitialUpdate();
    if (CFrameWnd* pFrame = GetParentFrame()) {
        pFrame->RecalcLayout();
        ResizeParentToFit(TRUE);
    }
}

void CClientFormView::OnDocumentComplete(LPCWSTR lpszURL) {
    if (!IsServerDocument(lpszURL))
        return;
    LPDISPATCH pDisp = GetHtmlDocument();
    if (pDisp == nullptr)
        return;
    IHTMLDocument2* pDoc = nullptr;
    if (FAILED(pDisp->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&pDoc))) ||
        pDoc == nullptr) {
        pDisp->Release();
        return;
    }
    // The path is cleared only once the page is known to be a server document, so a server page
    // without the marker empties it.
    m_strSsoPath.Empty();
    IHTMLElement* pBody = nullptr;
    if (SUCCEEDED(pDoc->get_body(&pBody)) && pBody != nullptr) {
        BSTR bstrHtml = nullptr;
        if (SUCCEEDED(pBody->get_innerHTML(&bstrHtml)) && bstrHtml != nullptr) {
            // Inner HTML writes & as &amp;, hence the end marker: a body holding
            // "x?DSESSIONID=ab12&amp;u=3" gives "DSESSIONID=ab12", appended to kSsoPrefix. Without
            // &amp; the rest of the body is taken, cut to kMaxSessionText characters.
            if (LPCWSTR pStart = StrStrW(bstrHtml, kSessionMarker)) {
                CString strSession(pStart);
                int nEnd = strSession.Find(kEndMarker);
                if (nEnd >= 0)
                    strSession = strSession.Left(nEnd);
                strSession = strSession.Left(kMaxSessionText);
                m_strSsoPath = CString(kSsoPrefix) + strSession;
            }
            SysFreeString(bstrHtml);
        }
        pBody->Release();
    }
    pDoc->Release();
    pDisp->Release();
}
