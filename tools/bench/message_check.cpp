// Benchmarks against the demo OA server on loopback:
// - one new-message check: the newMessage request, the answer read and
//   judged, the state updated;
// - one login;
// - one check cycle as the program runs it: the check timer fires, the check
//   runs and the tray icon shows its result (icon, tip, sound, blinking). The
//   main frame and its portal view are made from the document template as at
//   start-up; the information page the check asks for loads outside the timed
//   part. Two cases: the frame shown (its page alive), and the frame hidden
//   with its page's renderer given back, as between the checks of a day.
//   pinewick-bench-check [--benchmark_repetitions=5 ...]
// Without a display it runs on Qt's offscreen platform, without a tray; run
// it under tools/bench/check.sh for a virtual X server with a tray host.
// As root the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1.
#include "app/TallowbirdApp.h"
#include "app/TallowbirdDoc.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "support/DemoServer.h"
#include "support/EventLoop.h"
#include "support/FrameFixture.h"
#include "ui/ClientFormView.h"
#include "ui/MainFrame.h"
#include "ui/Pages.h"
#include "win/TestSeams.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>

using pinewick::test::CountingPortalView;

namespace {

pinewick::test::DemoServer* g_server = nullptr;

// The portal view counts the documents it completed, so that a page load
// can be waited for outside the timed part.
pinewick::test::CountingPortalView* g_view = nullptr;

void BM_CheckNewMessages(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckNewMessages());
    if (g_appState.loginStatus != 1)
        state.SkipWithError("the check did not succeed");
}
BENCHMARK(BM_CheckNewMessages)->Unit(benchmark::kMillisecond);

void BM_Login(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Login());
}
BENCHMARK(BM_Login)->Unit(benchmark::kMillisecond);

// One check cycle, from the check timer firing to the tray icon updated;
// argument 1 for the frame hidden with its page's renderer given back.
void BM_CheckCycle(benchmark::State& state) {
    const bool hidden = state.range(0) != 0;
    CWnd* frame = theApp.m_pMainWnd;
    frame->ShowWindow(hidden ? SW_HIDE : SW_SHOWNORMAL);
    theApp.m_nCmdShow = hidden ? SW_HIDE : SW_SHOWNORMAL;
    const UINT_PTR timer = g_appState.checkTimerId;
    const HICON online = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY_ONLINE));
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Between two checks of a running program the last page has long
        // loaded and, in a hidden frame, given back its renderer.
        ok = !hidden ||
             pinewick::test::WaitUntil([] { return platform::test::BrowserPageReleased(g_view); });
        const int documents = g_view->documents;
        state.ResumeTiming();

        platform::test::FireTimer(timer);

        state.PauseTiming();
        auto icons = platform::test::TrayIcons();
        ok = ok && icons.size() == 1 && icons.front().icon == online &&
             icons.front().tip == std::u16string(static_cast<LPCWSTR>(g_appState.statusText));
        ok = ok && pinewick::test::WaitUntil([documents] { return g_view->documents > documents; });
        state.ResumeTiming();
        if (!ok)
            break;
    }
    theApp.StopBlinkTimer();
    if (!ok)
        state.SkipWithError("the tray icon or the information page did not follow the check");
    else if (g_appState.loginStatus != 1)
        state.SkipWithError("the check did not succeed");
}
BENCHMARK(BM_CheckCycle)
    ->ArgName("hidden")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The main frame with its portal view, made as start-up makes it, hidden, on
// the start page; then, logged in, the tray icon and the check timer.
bool SetUpMainFrame() {
    auto* docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTallowbirdDoc),
                                               RUNTIME_CLASS(CMainFrame),
                                               RUNTIME_CLASS(CountingPortalView));
    theApp.AddDocTemplate(docTemplate);
    theApp.m_pDocTemplate = docTemplate;
    if (docTemplate->OpenDocumentFile(nullptr) == nullptr || theApp.m_pMainWnd == nullptr)
        return false;
    auto* frame = static_cast<CFrameWnd*>(theApp.m_pMainWnd);
    g_view = dynamic_cast<pinewick::test::CountingPortalView*>(frame->GetActiveView());
    if (g_view == nullptr)
        return false;
    frame->ShowWindow(SW_HIDE);
    theApp.m_nCmdShow = SW_HIDE;
    CString text;
    text.LoadString(IDS_MAIN_TITLE);
    frame->SetWindowText(text);
    ShowStartPage();
    if (!pinewick::test::WaitUntil([] { return g_view->documents > 0; }))
        return false;

    if (!Login() || g_appState.loginStatus != 1)
        return false;
    text.LoadString(IDS_LOGGED_IN);
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, text);
    StartCheckTimer();
    return g_appState.checkTimerId != 0;
}

// The settings the program gives the web engine before its first window
// (software rendering, no GPU process, no zygote of its own), so that the
// browser view costs here what it costs in the program; without the engine's
// set-up report.
void ConfigureWebEngine() {
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    AfxConfigureWebEngine();
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (getuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr) {
        std::fprintf(stderr, "as root the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1\n");
        return 1;
    }
    ConfigureWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Three unread messages: every check finds new messages, so a cycle
    // plays the sound and, with the frame hidden, starts the blinking.
    pinewick::test::DemoServer server(
        {"--initial-messages", "3", "--message-interval-seconds", "0"});
    if (!server.ok()) {
        std::fprintf(stderr, "demo server: %s\n", server.error().c_str());
        return 1;
    }
    g_server = &server;
    static CString title;
    title.LoadString(AFX_IDS_APP_TITLE);
    theApp.m_pszAppName = title;
    platform::test::SetMessageBoxHandler(
        [](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
    g_appState.server = u"127.0.0.1";
    g_appState.port = server.port();
    g_appState.context = u"oa";
    g_appState.userName = u"user01";
    g_appState.password = u"pass01";
    g_appState.soundOn = 1;
    g_appState.checkIntervalMinutes = 3;
    if (!SetUpMainFrame()) {
        std::fprintf(stderr, "the main frame, its start page or the login failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theApp.StopBlinkTimer();
    Shell_NotifyIconW(NIM_DELETE, &theApp.m_trayIcon);
    KillTimer(nullptr, g_appState.checkTimerId);
    theApp.m_pMainWnd->DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    for (POSITION pos = theApp.m_pDocTemplate->GetFirstDocPosition(); pos != nullptr;)
        delete theApp.m_pDocTemplate->GetNextDoc(pos);
    return 0;
}
