// The browser view: navigations made before the web engine has started are
// kept and replayed, a later one replacing an earlier one, and a post goes
// out with its header lines and body.
#include "afx/Afx.h"
#include "support/EventLoop.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace pinewick::test;

namespace {

// Records, in order, each URL that OnDocumentComplete reports, so tests can wait for loads and
// compare them.
class TestHtmlView : public CHtmlView {
    DECLARE_DYNCREATE(TestHtmlView)

public:
    void OnDocumentComplete(LPCWSTR url) override { completed.push_back(AfxToUtf8(url)); }
    std::vector<std::string> completed;
};

// Lets the frame create this view from RUNTIME_CLASS through the create context.
IMPLEMENT_DYNCREATE(TestHtmlView, CHtmlView)

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
            GTEST_SKIP() << "the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1 as root";
        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(TestHtmlView);
        // The frame builds the view itself from m_pNewViewClass; its active view is then the
        // TestHtmlView the tests drive.
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->LoadFrame(128, WS_OVERLAPPEDWINDOW, nullptr, &context));
        view = static_cast<TestHtmlView*>(frame->GetActiveView());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        // frame stays null when SetUp skipped before making it, so only a frame that exists is
        // destroyed.
        if (frame != nullptr)
            frame->DestroyWindow();
    }
    std::string page(const std::string& name) {
        temp.write(name, "<html><body>" + name + "</body></html>");
        return "file://" + temp.file(name);
    }

    TempDir temp{"pinewick-view"};
    CFrameWnd* frame = nullptr;
    TestHtmlView* view = nullptr;
};

TEST_F(HtmlViewTest, TheLastNavigationBeforeTheEngineStartsIsTheOneLoaded) {
    // Shown first, so the engine starts; both navigations are issued before it is running.
    frame->ShowWindow(SW_SHOW);
    std::string first = page("first.htm"), second = page("second.htm");
    view->Navigate2(AfxFromUtf8(first));
    view->Navigate2(AfxFromUtf8(second));
    // GetLocationURL already reports the latest request before anything has loaded.
    EXPECT_EQ(AfxToUtf8(view->GetLocationURL()), second);
    ASSERT_TRUE(WaitUntil([&] { return !view->completed.empty(); }));
    // Only the second page ever completes: the first request was replaced, not queued.
    EXPECT_EQ(view->completed, std::vector<std::string>{second});

    // Once running, navigations go straight to the engine.
    view->Navigate2(AfxFromUtf8(first));
    // The count reaching 2 shows this navigation loaded by itself.
    ASSERT_TRUE(WaitUntil([&] { return view->completed.size() == 2; }));
    EXPECT_EQ(view->completed.back(), first);
}

// A page of the program's own for a window nobody sees starts no engine: it
// loads when the window is shown.
TEST_F(HtmlViewTest, ALocalPageForAHiddenWindowLoadsWhenItIsShown) {
    const std::string local = page("local.htm");
    view->Navigate2(AfxFromUtf8(local));
    // A wait that times out with no load shows the hidden window started nothing, while the
    // requested URL is still kept.
    EXPECT_FALSE(WaitUntil([&] { return !view->completed.empty(); }, 2000));
    EXPECT_EQ(AfxToUtf8(view->GetLocationURL()), local);
    frame->ShowWindow(SW_SHOW);
    ASSERT_TRUE(WaitUntil([&] { return !view->completed.empty(); }));
    EXPECT_EQ(view->completed, std::vector<std::string>{local});
}

TEST_F(HtmlViewTest, APostCarriesItsHeaderLinesAndBody) {
    // The server is given one answer, a 200 with a small HTML page, and records the raw requests
    // it receives.
    RawHttpServer server(
        RawHttpServer::Answer(200, "<html><body>ok</body></html>", "Content-Type: text/html\r\n"));
    ASSERT_TRUE(server.ok());
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/oa/client.do";
    const char body[] = "method=checkInfo&v=1.9&enc=UTF-8&t=abc";
    // Headers go in as one string of CR LF ended lines with no space after the colon; sizeof(body)
    // - 1 leaves out the terminating NUL.
    view->Navigate2(AfxFromUtf8(url), 0, nullptr,
                    u"Content-Type:application/x-www-form-urlencoded\r\npinewick:ambervale\r\n",
                    const_cast<char*>(body), static_cast<DWORD>(sizeof(body) - 1));
    ASSERT_TRUE(WaitUntil([&] { return !server.requests().empty(); }));
    RawRequest request = SplitRequest(server.requests().front());
    ASSERT_FALSE(request.lines.empty());
    // rfind at position 0 checks that the request line starts with method, path and version.
    EXPECT_EQ(request.lines[0].rfind("POST /oa/client.do HTTP/1.1", 0), 0u) << request.lines[0];
    auto has = [&](const std::string& line) {
        return std::find(request.lines.begin(), request.lines.end(), line) != request.lines.end();
    };
    // Header lines are expected back as "Name: value", with one space after the colon that the
    // passed text did not have.
    EXPECT_TRUE(has("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_TRUE(has("pinewick: ambervale"));
    EXPECT_EQ(request.body, body);
}

} // namespace
