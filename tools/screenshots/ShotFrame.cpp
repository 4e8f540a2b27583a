// Makes the program's main frame and portal view as start-up does, walks them
// through what a user sees, and saves a picture of each step as a PNG file:
//   frame-start.png        the start page (flash.htm) while logging in
//   frame-information.png  the server's information page, with messages
//   reader.png             a reading window opened from a message link
//   frame-error.png        the error page (error.htm) once the server is gone
// and, for the tray icon as the tray host shows it, a picture of the whole
// screen per look (cropped by frame-and-tray.sh):
//   screen-tray-156.png    online
//   screen-tray-147.png    the blink half of a blink tick
//   screen-tray-157.png    offline
// It runs the demo OA server beside it (pinewick-demo-server, from its own
// folder), logs in as user01 and ends the server for the error page.
// Usage: pinewick-shot-frame [output folder]
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "app/TallowbirdDoc.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "ui/ClientFormView.h"
#include "ui/MainFrame.h"
#include "ui/Pages.h"
#include "win/TestSeams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The portal view, counting the documents it completed.
class ShotPortalView : public CClientFormView {
    DECLARE_DYNCREATE(ShotPortalView)

public:
    void OnDocumentComplete(LPCWSTR url) override {
        CClientFormView::OnDocumentComplete(url);
        ++documents;
    }
    int documents = 0;
};

IMPLEMENT_DYNCREATE(ShotPortalView, CClientFormView)

QDir g_out;
ShotPortalView* g_view = nullptr;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void Settle(int ms) {
    WaitUntil([] { return false; }, ms);
}

QWidget* FrameWidget() { return static_cast<QWidget*>(theApp.m_pMainWnd->GetWidget()); }

bool Save(const QPixmap& picture, const char* name) {
    QString path = g_out.filePath(QString::fromLatin1(name));
    bool saved = !picture.isNull() && picture.save(path, "PNG");
    std::printf("%s %s (%dx%d)\n", saved ? "saved" : "could not save", qPrintable(path),
                picture.width(), picture.height());
    return saved;
}

// The frame as it stands on the screen, once its page has loaded and painted.
bool ShootFrame(int documentsBefore, const char* name) {
    if (!WaitUntil([documentsBefore] { return g_view->documents > documentsBefore; })) {
        std::printf("no page loaded for %s\n", name);
        return false;
    }
    Settle(1200);
    return Save(FrameWidget()->grab(), name);
}

// The whole screen with the frame hidden, as when the tray icon matters: on a
// screen without a window manager nothing keeps the frame off the panel.
bool ShootScreen(const char* name) {
    bool shown = theApp.m_pMainWnd->IsWindowVisible();
    if (shown)
        theApp.m_pMainWnd->ShowWindow(SW_HIDE);
    Settle(shown ? 300 : 150); // the tray host repaints the icon
    QScreen* screen = QGuiApplication::primaryScreen();
    bool saved = screen != nullptr && Save(screen->grabWindow(0), name);
    if (shown)
        theApp.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
    return saved;
}

// A click on the first message link of the information page, where the
// user would click; its reading window comes up, loads, and is photographed.
bool ShootReader() {
    auto* browser = FrameWidget()->findChild<QWebEngineView*>();
    if (browser == nullptr)
        return false;
    QVariant rect;
    bool answered = false;
    browser->page()->runJavaScript(
        QStringLiteral("(function(){var a=document.querySelector('a[target]')||"
                       "document.querySelector('a[href*=\"message\"]');if(!a)return null;"
                       "var r=a.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];"
                       "})()"),
        [&](const QVariant& result) {
            rect = result;
            answered = true;
        });
    if (!WaitUntil([&] { return answered; }) || rect.toList().size() != 2) {
        std::printf("no message link on the information page\n");
        return false;
    }
    QPoint at(rect.toList()[0].toInt(), rect.toList()[1].toInt());
    QWidget* target = browser->focusProxy() != nullptr ? browser->focusProxy() : browser;
    const auto before = QApplication::topLevelWidgets();
    QPointF global = target->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QPointer<QWebEngineView> reader;
    bool loaded = false;
    WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<QWebEngineView*>(w); view && !before.contains(w)) {
                if (reader == nullptr) {
                    reader = view;
                    QObject::connect(view, &QWebEngineView::loadFinished, [&] { loaded = true; });
                }
                return w->isVisible();
            }
        return false;
    });
    if (reader == nullptr) {
        std::printf("no reading window opened\n");
        return false;
    }
    WaitUntil([&] { return loaded; });
    Settle(1200);
    bool saved = Save(reader->grab(), "reader.png");
    reader->close();
    return saved;
}

// The main frame with its portal view, made as start-up makes it.
bool MakeMainFrame() {
    auto* docTemplate =
        new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CTallowbirdDoc),
                               RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(ShotPortalView));
    theApp.AddDocTemplate(docTemplate);
    theApp.m_pDocTemplate = docTemplate;
    if (docTemplate->OpenDocumentFile(nullptr) == nullptr || theApp.m_pMainWnd == nullptr)
        return false;
    auto* frame = static_cast<CFrameWnd*>(theApp.m_pMainWnd);
    g_view = dynamic_cast<ShotPortalView*>(frame->GetActiveView());
    CString text;
    text.LoadString(IDS_MAIN_TITLE);
    frame->SetWindowText(text);
    return g_view != nullptr;
}

// The demo server on a free port, three unread messages; its port, or 0.
int StartServer(QProcess& server) {
    server.setProgram(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/pinewick-demo-server"));
    server.setArguments({QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--initial-messages"), QStringLiteral("3"),
                         QStringLiteral("--message-interval-seconds"), QStringLiteral("0")});
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start();
    if (!server.waitForStarted(5000))
        return 0;
    QByteArray line;
    if (!WaitUntil([&] {
            if (server.canReadLine())
                line = server.readLine();
            return line.startsWith("listening");
        }))
        return 0;
    // "listening 127.0.0.1:PORT context ..."
    QList<QByteArray> fields = line.split(' ');
    return fields.size() > 1 ? fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt() : 0;
}

} // namespace

int main(int argc, char** argv) {
    // The settings the program gives the web engine before its first window.
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    setenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-unsandboxed-zygote", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    g_out.setPath(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!g_out.mkpath(QStringLiteral(".")))
        return 1;
    static CString title;
    title.LoadString(AFX_IDS_APP_TITLE);
    theApp.m_pszAppName = title;
    platform::test::SetMessageBoxHandler(
        [](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });

    QProcess server;
    int port = StartServer(server);
    if (port == 0 || !MakeMainFrame()) {
        std::printf("the demo server or the main frame did not start\n");
        return 1;
    }
    bool ok = true;
    CWnd* frame = theApp.m_pMainWnd;
    frame->ShowWindow(SW_SHOWNORMAL);
    theApp.m_nCmdShow = SW_SHOWNORMAL;

    ShowStartPage();
    ok &= ShootFrame(0, "frame-start.png");

    g_appState.server = u"127.0.0.1";
    g_appState.port = port;
    g_appState.context = u"oa";
    g_appState.userName = u"user01";
    g_appState.password = u"pass01";
    g_appState.soundOn = 0;
    if (!Login() || g_appState.loginStatus != 1) {
        std::printf("login to the demo server failed\n");
        return 1;
    }
    CString text;
    text.LoadString(IDS_LOGGED_IN);
    theApp.AddTrayIcon(frame->m_hWnd, IDI_TRAY_ONLINE, text);
    int documents = g_view->documents;
    CheckNow(); // the tray icon online, the information page
    ok &= ShootFrame(documents, "frame-information.png");
    ok &= ShootReader();
    ok &= ShootScreen("screen-tray-156.png");

    // The blink half of a blink tick lasts half a second; the frame is
    // hidden, as it is whenever the icon blinks.
    frame->ShowWindow(SW_HIDE);
    Settle(300);
    CTallowbirdApp::OnBlinkTimer(nullptr, WM_TIMER, 0, 0);
    ok &= ShootScreen("screen-tray-147.png");
    Settle(600);
    frame->ShowWindow(SW_SHOWNORMAL);

    server.terminate();
    server.waitForFinished(5000);
    documents = g_view->documents;
    CheckNow(); // fails: the tray icon offline, the error page
    ok &= ShootFrame(documents, "frame-error.png");
    ok &= ShootScreen("screen-tray-157.png");

    Shell_NotifyIconW(NIM_DELETE, &theApp.m_trayIcon);
    frame->DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    for (POSITION pos = theApp.m_pDocTemplate->GetFirstDocPosition(); pos != nullptr;)
        delete theApp.m_pDocTemplate->GetNextDoc(pos);
    return ok ? 0 : 1;
}
