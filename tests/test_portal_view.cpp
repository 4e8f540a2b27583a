// The portal view: the single-sign-on path it captures from each page of the
// configured server (and only from there, bounded), the
// checkInfo post and its freshness, local pages in awkward folders, the page
// of a hidden frame given back and shown again without asking the server,
// and new windows: a clicked link opens a reading window that shares the
// session; a script's pop-up is refused unless the user's pop-up blocker is
// off.
#include "app/TallowbirdApp.h"
#include "protocol/Login.h"
#include "protocol/ServerInfo.h"
#include "protocol/Transport.h"
#include "support/DemoServer.h"
#include "support/FrameFixture.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace pinewick::test;

namespace {

// Every captured path is expected to be this fixed front followed by the captured session text, so
// an expected value here is kPrefix plus the text taken from the page.
const std::string kPrefix = "/login/corvane_sso_login.jsp?";

// What the program asked the server, without the browser's own requests
// for the site's icon.
size_t ProgramRequests(const DemoServer& server) {
    // The requests are copied and counted, leaving out only "/favicon.ico", so the count rises by
    // one for each page the program itself fetched.
    auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const RecordedRequest& r) { return r.path != "/favicon.ico"; });
}

// These tests look into the engine's view itself, so it runs in this process.
class PortalViewTest : public FrameFixture {
protected:
    void SetUp() override {
        // The in-process setting is made before FrameFixture::SetUp runs, so it is already in
        // place for whatever that setup builds.
        platform::test::KeepBrowserInProcess(true);
        FrameFixture::SetUp();
    }
    QWebEngineView* Browser() const {
        // findChild returns the first QWebEngineView below the frame's widget, or nullptr when
        // there is none; that view is a child and so never counts as one of the top-level reading
        // windows.
        return static_cast<QWidget*>(frame->GetWidget())->findChild<QWebEngineView*>();
    }
    // The text the page shows now.
    std::string PageText() {
        std::string text;
        bool done = false;
        // toPlainText answers through a callback, so the text is copied there and the flag marks
        // that it has arrived.
        Browser()->page()->toPlainText([&](const QString& t) {
            text = t.toStdString();
            done = true;
        });
        // When the wait runs out before the callback, the empty string is returned, and a later
        // find() on it simply fails.
        WaitUntil([&] { return done; }, 10000);
        return text;
    }
    std::vector<QWebEngineView*> ReadingWindows() const {
        // Only visible top-level views count: the portal's own view lives inside the frame, and a
        // window that has been closed is no longer visible.
        std::vector<QWebEngineView*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<QWebEngineView*>(w); v && v->isVisible())
                windows.push_back(v);
        return windows;
    }
    void CloseReadingWindows() {
        // Each close hides its window, so a following ReadingWindows() call no longer lists it.
        for (QWebEngineView* w : ReadingWindows())
            w->close();
    }
    // Logs in to the demo server as user01; the token is in the state.
    void LogIn(const DemoServer& server) {
        UseServer(server.port());
        g_appState.userName = u"user01";
        g_appState.password = u"pass01";
        // Login() gives nonzero on success, and a loginStatus of 1 is what the tests take as
        // logged in.
        ASSERT_NE(Login(), 0);
        ASSERT_EQ(g_appState.loginStatus, 1);
    }
};

TEST_F(PortalViewTest, CapturesTheSingleSignOnPathFromEachPage) {
    struct Case {
        std::string name, type, body;
        // "(kept)" is also used for visits to foreign pages, whose text must not replace the path
        // already held.
        std::string expected; // "(kept)": the path of the page before stays
    };
    // The cases are visited in this order, so each "(kept)" refers to the case just before it:
    // "non-html" must still hold the path from "again". An HTML page without the key, such as
    // "none" or "lower-case", clears the path to "" instead of keeping it.
    const std::vector<Case> cases = {
        {"link", "text/html", "<a href='/p?DSESSIONID=abc123&amp;next=1'>p</a>",
         kPrefix + "DSESSIONID=abc123"},
        {"none", "text/html", "<p>nothing here</p>", ""},
        {"again", "text/html", "<a href='/p?DSESSIONID=abc123&amp;next=1'>p</a>",
         kPrefix + "DSESSIONID=abc123"},
        {"non-html", "text/plain", "DSESSIONID=plain&amp;x", "(kept)"},
        {"lower-case", "text/html", "<a href='/p?dsessionid=abc&amp;n=1'>p</a>", ""},
        {"twice", "text/html",
         "<a href='/p?DSESSIONID=first&amp;a=1'>1</a><a href='/p?DSESSIONID=second&amp;b=2'>2</a>",
         kPrefix + "DSESSIONID=first"},
        // The browser writes every ampersand of text and attributes out as
        // "&amp;"; only raw text such as a comment keeps a plain one, which
        // does not end the value: the rest of the markup is taken.
        {"plain-ampersand", "text/html", "<!--DSESSIONID=a&b=c-->",
         kPrefix + "DSESSIONID=a&b=c-->"},
        {"no-end", "text/html", "<p>DSESSIONID=xyz</p>", kPrefix + "DSESSIONID=xyz</p>"},
    };
    // The map sends "/name" to its case; the pointers stay valid because cases is const and
    // outlives the server.
    std::map<std::string, const Case*> byPath;
    for (const Case& c : cases)
        byPath["/" + c.name] = &c;
    RawHttpServer server([&](const std::string& request) -> std::optional<std::string> {
        // The path starts after the four characters of "GET " and runs to the next space: "GET
        // /link HTTP/1.1" gives "/link".
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        auto it = byPath.find(path);
        if (it == byPath.end())
            return RawHttpServer::Answer(404, "");
        // HTML bodies are wrapped in a document while others are sent as they are, each with the
        // Content-Type of its case.
        return RawHttpServer::Answer(200,
                                     it->second->type == "text/html"
                                         ? "<html><body>" + it->second->body + "</body></html>"
                                         : it->second->body,
                                     "Content-Type: " + it->second->type + "; charset=UTF-8\r\n");
    });
    ASSERT_TRUE(server.ok());

    // The configured server is this one; the same pages under another
    // name or port, or from a local file, are another site's.
    UseServer(server.port());
    const std::string self = "http://127.0.0.1:" + std::to_string(server.port());
    // This second server answers every path with a link carrying "chosen", so any capture from it
    // would show up as that value.
    RawHttpServer other([&](const std::string&) -> std::optional<std::string> {
        return RawHttpServer::Answer(
            200, "<html><body><a href='/p?DSESSIONID=chosen&amp;n=1'>p</a></body></html>",
            "Content-Type: text/html; charset=UTF-8\r\n");
    });
    ASSERT_TRUE(other.ok());
    TempDir temp("pinewick-portal");
    // The local file holds a session key too, so a capture from a file would change the path to
    // "local".
    temp.write("local.htm", "<html><body>local DSESSIONID=local&amp;x</body></html>");

    std::string previous;
    int documents = 0;
    // Visit loads a page, waits for the next document by count, checks the path and records it, so
    // the next "(kept)" can compare against it.
    auto Visit = [&](const std::string& url, const std::string& expectedPath) {
        view->Navigate2(AfxFromUtf8(url));
        ASSERT_TRUE(WaitForDocuments(++documents)) << url;
        std::string expected = expectedPath == "(kept)" ? previous : expectedPath;
        EXPECT_EQ(AfxToUtf8(view->m_strSsoPath), expected) << url;
        previous = AfxToUtf8(view->m_strSsoPath);
    };
    for (const Case& c : cases)
        Visit(self + "/" + c.name, c.expected);
    // This is the same server and the same "/link" page, but under the name localhost; "/link"
    // would give abc123, while the kept path is still the one from "no-end".
    Visit("http://localhost:" + std::to_string(server.port()) + "/link", "(kept)");
    Visit("http://127.0.0.1:" + std::to_string(other.port()) + "/", "(kept)");
    Visit("file://" + temp.file("local.htm"), "(kept)");
    // After the three foreign visits, the path is still the one captured from the last page of the
    // configured server.
    EXPECT_EQ(previous, kPrefix + "DSESSIONID=xyz</p>");
}

// However long the page makes it, the captured text stays within its bound.
TEST_F(PortalViewTest, TheCapturedSessionTextIsBounded) {
    // The key plus 100000 characters makes 100011 characters, far above the bound, and the "&amp;"
    // that would end the value comes only after all of them.
    const std::string session = "DSESSIONID=" + std::string(100000, 'x');
    RawHttpServer server([&](const std::string&) -> std::optional<std::string> {
        return RawHttpServer::Answer(200, "<html><body>" + session + "&amp;n=1</body></html>",
                                     "Content-Type: text/html; charset=UTF-8\r\n");
    });
    ASSERT_TRUE(server.ok());
    UseServer(server.port());
    view->Navigate2(AfxFromUtf8("http://127.0.0.1:" + std::to_string(server.port()) + "/"));
    ASSERT_TRUE(WaitForDocuments(1));
    const std::string path = AfxToUtf8(view->m_strSsoPath);
    // The bound counts "DSESSIONID=" itself, so the kept text is the first kMaxSessionText
    // characters of the whole session string. The match is checked with EXPECT_TRUE, so a failure
    // does not print the long strings.
    EXPECT_EQ(path.size(), kPrefix.size() + CClientFormView::kMaxSessionText);
    EXPECT_TRUE(path == kPrefix + session.substr(0, CClientFormView::kMaxSessionText));
}

TEST_F(PortalViewTest, TheCheckInfoPostCarriesItsBodyAndHeadersAndIsNeverCached) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    UseServer(server.port());
    // The token holds '+', '/' and '=', so the expected body shows each of them percent-encoded,
    // as %2B, %2F and %3D.
    g_appState.sessionToken = u"a+b/c=";
    theApp.AddTrayIcon(frame->m_hWnd, 156, u"已登录");
    // Each check must produce a document of its own; a second check answered from a cache would
    // leave WaitForDocuments(2) waiting.
    for (int check = 1; check <= 2; ++check) {
        ShowCheckResult(0, 1);
        ASSERT_TRUE(WaitForDocuments(check));
    }
    // The browser also asks for the site's icon; the checks are the posts.
    auto requests = server.requests();
    std::erase_if(requests, [](const RecordedRequest& r) { return r.path == "/favicon.ico"; });
    ASSERT_EQ(requests.size(), 2u) << "the second check must reach the server again";
    for (const RecordedRequest& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/oa/client.do");
        EXPECT_EQ(r.body, "method=checkInfo&v=1.9&enc=UTF-8&t=a%2Bb%2Fc%3D");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("pinewick"), "ambervale");
    }
    // Both check pages together leave a single history entry.
    EXPECT_EQ(platform::test::BrowserHistoryCount(view), 1) << "no history of server pages";
}

TEST_F(PortalViewTest, LocalPagesLoadFromFoldersWithSpacesChineseAndMarks) {
    TempDir temp("pinewick-portal");
    // The folder name holds spaces, Chinese characters, a '#' that would start a fragment in a
    // URL, and a literal "%20" that must not be read back as a space.
    std::string folder = temp.file("松鸣 客户端 #1 %20");
    std::filesystem::create_directories(folder);
    WriteBytes(folder + "/flash.htm", "<html><body>local-page-ok</body></html>");
    int documents = 0;
    // As the program writes it, and as it comes out for a program in "/".
    for (const std::string& address :
         {"file://" + folder + "/flash.htm", "file://" + folder + "//flash.htm"}) {
        view->Navigate2(AfxFromUtf8(address));
        ASSERT_TRUE(WaitForDocuments(++documents)) << address;
        // Both addresses must resolve to the same local file with a single slash, and PageText
        // shows that the file's content really loaded.
        EXPECT_EQ(QUrl(QString::fromStdString(view->lastUrl)).toLocalFile().toStdString(),
                  folder + "/flash.htm");
        EXPECT_NE(PageText().find("local-page-ok"), std::string::npos) << address;
    }
}

TEST_F(PortalViewTest, AHiddenFrameGivesBackItsPageAndShowsItAgainWithoutAsking) {
    // The demo server starts with two messages, so the check result 2 matches what the portal page
    // has to show.
    DemoServer server({"--initial-messages", "2"});
    ASSERT_TRUE(server.ok()) << server.error();
    LogIn(server);
    SetFrameShown(false);
    ShowCheckResult(2, 1);
    ASSERT_TRUE(WaitForDocuments(1));
    std::string path = AfxToUtf8(view->m_strSsoPath);
    // rfind(x, 0) == 0 is a starts-with test: the captured path must begin with the prefix and the
    // key.
    EXPECT_EQ(path.rfind(kPrefix + "DSESSIONID=", 0), 0u) << path;
    ASSERT_TRUE(WaitUntil([&] { return platform::test::BrowserPageReleased(view); }, 10000));
    size_t requests = ProgramRequests(server);

    SetFrameShown(true);
    // Showing the frame clears the released state at once, before the page has finished coming
    // back.
    EXPECT_FALSE(platform::test::BrowserPageReleased(view));
    ASSERT_TRUE(WaitUntil([&] { return PageText().find("进入OA门户") != std::string::npos; }));
    // The page comes back from the renderer's own copy: no request reaches the server, no new
    // document is counted, and the path and address stay as they were.
    EXPECT_EQ(ProgramRequests(server), requests) << "shown again without a request";
    EXPECT_EQ(view->documents, 1) << "no new document for the page shown again";
    EXPECT_EQ(AfxToUtf8(view->m_strSsoPath), path);
    EXPECT_EQ(AfxToUtf8(view->GetLocationURL()), server.baseUrl() + "/client.do");

    // The next check while hidden loads the server's page afresh.
    SetFrameShown(false);
    ASSERT_TRUE(WaitUntil([&] { return platform::test::BrowserPageReleased(view); }, 10000));
    // A check made after the page was given back loads it afresh, which adds exactly one request
    // and a second document.
    ShowCheckResult(2, 1);
    ASSERT_TRUE(WaitForDocuments(2));
    EXPECT_EQ(ProgramRequests(server), requests + 1);
}

TEST_F(PortalViewTest, OnlyAPageThatCanBeShownAgainAsItIsGivesBackItsRenderer) {
    // Scripts would run again, and what the page fetched would be fetched
    // again: such pages keep their renderer while hidden.
    const std::map<std::string, std::string> bodies = {
        {"/plain", "<p>plain</p>"},
        {"/script", "<p>script</p><script>document.title='x';</script>"},
        {"/image", "<p>image</p><img src='/pixel.gif'>"},
        {"/refresh", "<meta http-equiv='refresh' content='600'><p>refresh</p>"},
    };
    RawHttpServer server([&](const std::string& request) -> std::optional<std::string> {
        std::string path = request.substr(4, request.find(' ', 4) - 4);
        if (path == "/pixel.gif")
            return RawHttpServer::Answer(200, std::string("GIF89a\1\0\1\0\0\0\0;", 14),
                                         "Content-Type: image/gif\r\n");
        auto it = bodies.find(path);
        return RawHttpServer::Answer(
            it == bodies.end() ? 404 : 200,
            it == bodies.end() ? "" : "<html><body>" + it->second + "</body></html>",
            "Content-Type: text/html\r\n");
    });
    ASSERT_TRUE(server.ok());
    SetFrameShown(false);
    int documents = 0;
    // The pages load one after another while the frame is hidden. For each page expected to stay,
    // WaitUntil must run its whole 2500 before it reports false.
    for (const auto& [path, released] : std::vector<std::pair<std::string, bool>>{
             {"/script", false}, {"/image", false}, {"/refresh", false}, {"/plain", true}}) {
        view->Navigate2(AfxFromUtf8("http://127.0.0.1:" + std::to_string(server.port()) + path));
        ASSERT_TRUE(WaitForDocuments(++documents)) << path;
        EXPECT_EQ(WaitUntil([&] { return platform::test::BrowserPageReleased(view); }, 2500),
                  released)
            << path;
    }
}

TEST_F(PortalViewTest, AClickedMessageOpensAReadingWindowThatSharesTheSession) {
    DemoServer server({"--initial-messages", "2"});
    ASSERT_TRUE(server.ok()) << server.error();
    LogIn(server);
    SetFrameShown(true);
    ShowCheckResult(2, 1);
    ASSERT_TRUE(WaitForDocuments(1));

    // The first message link, clicked with the mouse.
    QVariant rect;
    bool done = false;
    // The script returns the centre of the first message link, in page coordinates, as a
    // two-element list.
    Browser()->page()->runJavaScript(
        "(function(){var r=document.querySelector('li a').getBoundingClientRect();"
        "return [r.left+r.width/2, r.top+r.height/2];})()",
        [&](const QVariant& v) {
            rect = v;
            done = true;
        });
    ASSERT_TRUE(WaitUntil([&] { return done; }));
    QPointF point(rect.toList().value(0).toDouble(), rect.toList().value(1).toDouble());
    // The events go to the focus proxy, the widget of the view that takes input.
    QWidget* target = Browser()->focusProxy();
    ASSERT_NE(target, nullptr);
    // A click that reaches the page before it is ready to take input is
    // lost, as a person's would be: click again, up to three times.
    auto titled = [&] {
        auto windows = ReadingWindows();
        return !windows.empty() && !windows.front()->title().isEmpty() &&
               windows.front()->windowTitle() ==
                   QStringLiteral("127.0.0.1 \u2014 ") + windows.front()->title();
    };
    // The loop stops as soon as a reading window exists. Each attempt sends a press with the
    // button held and a release with no buttons held, then waits up to 5000.
    for (int attempt = 0; attempt < 3 && ReadingWindows().empty(); ++attempt) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
        WaitUntil([&] { return !ReadingWindows().empty(); }, 5000);
    }
    ASSERT_TRUE(WaitUntil(titled));
    EXPECT_EQ(ReadingWindows().size(), 1u);
    QWebEngineView* reader = ReadingWindows().front();
    EXPECT_GE(reader->width(), 480);
    auto requests = server.requests();
    // The reading window's page request must carry the OASESSION cookie, so the server did not
    // reject it.
    auto message = std::find_if(requests.begin(), requests.end(),
                                [](auto& r) { return r.path == "/oa/message"; });
    ASSERT_NE(message, requests.end());
    EXPECT_NE(message->header("Cookie").value_or("").find("OASESSION="), std::string::npos);
    EXPECT_EQ(message->rejected, 0);
    // The reader's title must not contain that phrase.
    EXPECT_EQ(reader->title().toStdString().find("请先登录"), std::string::npos);
    CloseReadingWindows();
}

TEST_F(PortalViewTest, AScriptPopUpWithoutAClickOpensOnlyWithThePopupBlockerOff) {
    // "/popup" answers a titled page; every other path answers a page whose script opens "/popup"
    // at load, with no click.
    RawHttpServer server([](const std::string& request) -> std::optional<std::string> {
        if (request.rfind("GET /popup ", 0) == 0)
            return RawHttpServer::Answer(
                200, "<html><head><title>popup</title></head><body>popup</body></html>",
                "Content-Type: text/html\r\n");
        return RawHttpServer::Answer(
            200, "<html><body><script>window.open('/popup','_blank');</script>page</body></html>",
            "Content-Type: text/html\r\n");
    });
    ASSERT_TRUE(server.ok());
    // The user's pop-up blocker setting, in a registry of the test's own.
    TempDir registry("pinewick-popups");
    // The two variables point the registry and the runtime folder into the temporary directory,
    // and both are removed when the test ends.
    setenv("PINEWICK_REGISTRY_USER", registry.file("user.reg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", registry.path().c_str(), 1);
    struct Case {
        const char16_t* popupMgr; // null: no value
        bool opens;
    } cases[] = {{nullptr, false}, {u"yes", false}, {u"no", true}};
    SetFrameShown(true);
    int documents = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popupMgr ? AfxToUtf8(c.popupMgr) : "none");
        if (c.popupMgr != nullptr) {
            HKEY hKey = nullptr;
            ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER,
                                    u"Software\\Microsoft\\Internet Explorer\\New Windows", &hKey),
                      ERROR_SUCCESS);
            // The size is in bytes and includes the terminator, at two bytes per char16_t: "no"
            // gives (2 + 1) * 2 = 6.
            RegSetValueExW(
                hKey, u"PopupMgr", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.popupMgr),
                static_cast<DWORD>((std::char_traits<char16_t>::length(c.popupMgr) + 1) * 2));
            RegCloseKey(hKey);
        }
        // Only requests made after this point count toward this case's pop-up.
        size_t before = server.requests().size();
        view->Navigate2(AfxFromUtf8("http://127.0.0.1:" + std::to_string(server.port()) + "/page"));
        ASSERT_TRUE(WaitForDocuments(++documents));
        if (c.opens)
            WaitUntil(
                [&] {
                    return !ReadingWindows().empty() &&
                           ReadingWindows().front()->title() == "popup";
                },
                10000);
        else
            WaitUntil([] { return false; }, 1000);
        EXPECT_EQ(ReadingWindows().size(), c.opens ? 1u : 0u);
        auto requests = server.requests();
        long popups =
            std::count_if(requests.begin() + static_cast<long>(before), requests.end(),
                          [](const std::string& r) { return r.rfind("GET /popup ", 0) == 0; });
        EXPECT_EQ(popups, c.opens ? 1 : 0);
        // Closing the window lets the next case start from zero reading windows.
        CloseReadingWindows();
    }
    unsetenv("PINEWICK_REGISTRY_USER");
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
