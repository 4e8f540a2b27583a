/*
 * Builds the main frame the way start-up does, with CountingPortalView as its view class, and
 * registers it as theApp's main window, hidden. TearDown undoes the shared application state (tray
 * availability, notification, blink timer, tray icon, check timer), destroys the frame, and only
 * then runs the base teardown.
 */
#include "support/FrameFixture.h"

#include "win/TestSeams.h"

#include "app/TallowbirdApp.h"
#include "res/resource.h"

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

namespace pinewick::test {

IMPLEMENT_DYNCREATE(CountingPortalView, CClientFormView)

void CountingPortalView::OnDocumentComplete(LPCWSTR url) {
    CClientFormView::OnDocumentComplete(url);
    ++documents;
    lastUrl = AfxToUtf8(url);
}

void FrameFixture::SetUp() {
    ProtocolFixture::SetUp();
    // A desktop with a notification area, unless a test says otherwise.
    platform::test::SetTrayAvailable(1);
    // As root, the web engine runs only with its sandbox disabled, so without that variable the
    // test is skipped.
    if (getuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
        GTEST_SKIP() << "the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1 as root";
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CountingPortalView);
    frame = new CMainFrame;
    // A failed assertion ends SetUp early, so TearDown must cope with a frame that has no view.
    ASSERT_TRUE(frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW, nullptr, &context));
    view = dynamic_cast<CountingPortalView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The initial update is run here explicitly, as the view needs it before use.
    view->OnInitialUpdate();
    theApp.m_pMainWnd = frame;
    theApp.m_nCmdShow = SW_HIDE;
}

void FrameFixture::TearDown() {
    platform::test::SetTrayAvailable(-1);
    theApp.WithdrawNotification();
    theApp.StopBlinkTimer();
    Shell_NotifyIconW(NIM_DELETE, &theApp.m_trayIcon);
    // A timer id of 0 means that no check timer is running.
    if (g_appState.checkTimerId != 0)
        KillTimer(nullptr, g_appState.checkTimerId);
    if (frame != nullptr)
        frame->DestroyWindow(); // deletes the frame and its view
    theApp.m_pMainWnd = nullptr;
    ProtocolFixture::TearDown();
}

bool FrameFixture::WaitForDocuments(int n, int timeoutMs) {
    // The count runs from SetUp, so n is a total and not a number of new documents.
    return WaitUntil([this, n] { return view->documents >= n; }, timeoutMs);
}

void FrameFixture::SetFrameShown(bool shown) {
    frame->ShowWindow(shown ? SW_SHOWNORMAL : SW_HIDE);
    // m_nCmdShow is kept equal to the frame's real state, so code that reads it sees the shown
    // state.
    theApp.m_nCmdShow = shown ? SW_SHOWNORMAL : SW_HIDE;
}

} // namespace pinewick::test
