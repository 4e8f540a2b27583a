// Benchmark of one new-message check against the demo OA server on loopback:
// the newMessage request, the answer read and judged, the state updated.
//   pinewick-bench-check [--benchmark_repetitions=5 ...]
#include "app/TallowbirdApp.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "support/DemoServer.h"
#include "win/TestSeams.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

pinewick::test::DemoServer* g_server = nullptr;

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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pinewick::test::DemoServer server({"--initial-messages", "3"});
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
    if (!Login() || g_appState.loginStatus != 1) {
        std::fprintf(stderr, "login to the demo server failed\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
