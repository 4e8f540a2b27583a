#include "ui/Pages.h"

#include <string>

namespace {

// The portal view: the active view of the thread's main frame.
CHtmlView* GetPortalView() {
    CWinThread* pThread = AfxGetThread();
    auto* pFrame = dynamic_cast<CFrameWnd*>(pThread != nullptr ? pThread->GetMainWnd() : nullptr);
    return pFrame != nullptr ? dynamic_cast<CHtmlView*>(pFrame->GetActiveView()) : nullptr;
}

// A local page is "file://" + the folder + "/" + its name, the folder as it
// is: spaces and non-ASCII characters are not escaped.
void ShowLocalPage(LPCWSTR lpszName) {
    CHtmlView* pView = GetPortalView();
    if (pView == nullptr)
        return;
    CString strAddress = CString(u"file://") + GetModuleDirectory() + u"/" + lpszName;
    pView->Navigate2(strAddress, 0, nullptr, nullptr, nullptr, 0);
}

} // namespace

CString GetModuleDirectory() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return CString(path);
}

void ShowStartPage() { ShowLocalPage(u"flash.htm"); }

void ShowErrorPage() { ShowLocalPage(u"error.htm"); }

void ShowServerPage(LPCWSTR lpszAddress, LPCWSTR lpszBody, LPCWSTR lpszHeaders) {
    CHtmlView* pView = GetPortalView();
    if (pView == nullptr)
        return;
    // The body goes out in the thread's ANSI code page; after the URL
    // encoding it is plain ASCII, one byte per character.
    int nBytes = WideCharToMultiByte(CP_ACP, 0, lpszBody, -1, nullptr, 0, nullptr, nullptr);
    std::string body(nBytes > 0 ? static_cast<size_t>(nBytes) : 1, '\0');
    if (nBytes > 0)
        WideCharToMultiByte(CP_ACP, 0, lpszBody, -1, body.data(), nBytes, nullptr, nullptr);
    body.resize(std::char_traits<char>::length(body.c_str()));
    pView->Navigate2(lpszAddress, navNoHistory | navNoReadFromCache | navNoWriteToCache, nullptr,
                     lpszHeaders, body.data(), static_cast<DWORD>(body.size()));
}
