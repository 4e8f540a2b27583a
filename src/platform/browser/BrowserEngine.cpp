// The browser view's engine (QWebEngineView), built as the module
// pinewick-browser.so and loaded by the view when it starts its browser.
#include "browser/Engine.h"
#include "afx/SystemProxy.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QNetworkProxy>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <set>

namespace platform::browser {
namespace {

// How long a hidden view keeps the renderer of a loaded page before giving
// it back.
const int kReleaseDelayMs = 1000;
// A page kept as markup while its renderer is released is shown again with
// setHtml, whose data address takes 2 MB once percent-encoded; bigger pages
// keep their renderer.
const qsizetype kMaxKeptMarkup = 2 * 1000 * 1000 - 100;
// Windows a page's script may open by itself (no click) in one load, with
// the user's pop-up blocker off: a page of the server's is no reason to
// cover the desktop with windows.
const int kMaxScriptWindowsPerLoad = 4;

// Reads what the document-complete handler and a later restore need, in a
// world of its own so that the page's scripts cannot interfere.
// The last field tells whether the document can be shown again from its
// markup alone, exactly as it is: no scripts (they would run again on markup
// they already changed), no refresh, no frames and nothing else fetched
// from the network (it would be fetched again).
const char kReadDocumentScript[] =
    "(function(){var d=document;"
    "var still=d.scripts.length==0&&"
    "!d.querySelector('meta[http-equiv=refresh i],iframe,frame,object,embed')&&"
    "performance.getEntriesByType('resource').length==0;"
    "return [d.contentType||'',d.body?d.body.innerHTML:null,"
    "(d.doctype?'<!DOCTYPE '+d.doctype.name+'>':'')+"
    "(d.documentElement?d.documentElement.outerHTML:''),still];})()";

Host g_host{};

// The engine takes one proxy for the whole process (Qt's application proxy).
// It is set for the server each page comes from, as the new-message check
// decides it for the same address, so both take the same way.
void FollowDesktopProxy(const QUrl& url) {
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    static const ProxySettings settings = SystemProxySettings();
    const std::string proxy = ProxyFor(settings, url.toString().toStdString());
    QNetworkProxy wanted(QNetworkProxy::NoProxy);
    std::string host;
    int port = 0;
    if (!proxy.empty() && ProxyAddress(proxy, host, port))
        wanted = QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(host),
                               static_cast<quint16>(port));
    if (!(QNetworkProxy::applicationProxy() == wanted))
        QNetworkProxy::setApplicationProxy(wanted);
}

// Every browser view and every reading window share one profile, so a page
// opened from the view finds the session cookies the server set there. It
// keeps them in memory for the life of the process and caches nothing: the
// server's pages are fetched from the server every time.
QWebEngineProfile* BrowserProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (profile == nullptr) {
        profile = new QWebEngineProfile(QCoreApplication::instance()); // off the record
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // A link of another scheme (ssh:, smb:, apt:) would start whatever
        // program the desktop keeps for it on a single click; the local
        // pages read no other local file.
        QWebEngineSettings* settings = profile->settings();
        settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    }
    // Pages are told the language of the program's texts (navigator.language
    // and Accept-Language).
    const QString language = g_host.language();
    if (profile->httpAcceptLanguage() != language)
        profile->setHttpAcceptLanguage(language);
    return profile;
}

// Screen readers. Qt WebEngine keeps the page's content from them on Linux
// unless QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set (it then builds the
// content's tree only while an assistive technology listens on the
// accessibility bus), and the variable is read once, when the engine starts.
// A user's own setting wins.
void EnablePageAccessibility() {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
}

// The view draws the page with a Qt Quick widget, which renders into a window
// of its own that is never put on screen ("Offscreen"). Qt lists every
// top-level window to screen readers, except popups: such windows are marked
// as popups, which changes nothing else for a window that is never shown.
class RenderWindowsUnlisted final : public QObject {
public:
    explicit RenderWindowsUnlisted(QWidget* view) : QObject(view) {
        view->installEventFilter(this);
        Unlist();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // A page's renderer brings a new drawing widget with its window.
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &Unlist);
        return false;
    }

private:
    static void Unlist() {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow* window : windows) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (quick != nullptr && quick->handle() == nullptr && quick->type() != Qt::Popup)
                quick->setFlags((quick->flags() & ~Qt::WindowType_Mask) | Qt::Popup);
        }
    }
};

// The view is named for screen readers after its page's title, or the
// window's caption for a page without one; the page's own document is named
// by the engine after its title.
void NameForScreenReaders(QWebEngineView* view) {
    auto name = [view] {
        QString title = view->title();
        if (title.isEmpty() || QUrl(title) == view->url())
            title = view->window()->windowTitle();
        view->setAccessibleName(title);
    };
    QObject::connect(view, &QWebEngineView::titleChanged, view, name);
    name();
}

void MakeAccessible(QWebEngineView* view) {
    new RenderWindowsUnlisted(view);
    NameForScreenReaders(view);
}

void OpenReadingWindow(QWebEngineNewWindowRequest& request, const QIcon& icon);

// The name and password the address of the proxy on `host` carries.
bool CredentialsForProxy(const std::string& host, std::string& user, std::string& password) {
    const ProxySettings settings = SystemProxySettings();
    for (const std::string& proxy : {settings.http, settings.https}) {
        std::string name;
        int port = 0;
        if (ProxyAddress(proxy, name, port) && name == host &&
            ProxyCredentials(proxy, user, password))
            return true;
    }
    return false;
}

// A proxy that asks for a password gets the one its address in the
// environment carries (http_proxy=http://user:password@proxy:3128), as the
// new-message check gives it. Each proxy is answered once per load: asked
// again, the password was refused. Every other challenge is cancelled at
// once: the view has no password dialog, and a challenge left unanswered
// is retried with empty credentials (about 30 times) until the engine
// gives up. The credentials are never written anywhere.
void AnswerPasswordChallenges(QWebEnginePage* page) {
    auto answered = std::make_shared<std::set<QString>>();
    QObject::connect(page, &QWebEnginePage::loadStarted, [answered] { answered->clear(); });
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired,
                     [answered](const QUrl&, QAuthenticator* authenticator, const QString& host) {
                         std::string user, password;
                         if (answered->insert(host.toLower()).second &&
                             CredentialsForProxy(host.toLower().toStdString(), user, password)) {
                             authenticator->setUser(QString::fromStdString(user));
                             authenticator->setPassword(QString::fromStdString(password));
                         } else {
                             *authenticator = QAuthenticator(); // cancels
                         }
                     });
    QObject::connect(
        page, &QWebEnginePage::authenticationRequired,
        [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
}

// Where the views may go: the server's pages (http, https), local pages the
// program itself asks for or that lie beside it, and what the engine makes
// itself (about:, a page shown again from its markup). Anything else is
// refused before the engine hands it to another program.
bool MayNavigate(const QUrl& url, bool byProgram) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"about" || scheme == u"data")
        return true;
    if (scheme != u"file" || !url.isLocalFile())
        return false;
    if (byProgram)
        return true;
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    return QFileInfo(folder).canonicalFilePath() ==
           QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

class Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

private:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        // (A load the program makes is "typed", as an address would be.)
        if (MayNavigate(url, type == NavigationTypeTyped))
            return true;
        g_host.journal(QStringLiteral("navigation-refused"), url.toString());
        return false;
    }
};

// New windows a page asks for: one opened by the user's click (a link with a
// target, a form) becomes a reading window of the client's own that shares
// the view's session; pop-ups a script opens by itself are refused unless the
// user's pop-up blocker is off, and then only a few per load.
QWebEnginePage* NewPage(QObject* parent, const QIcon& icon) {
    auto* page = new Page(BrowserProfile(), parent);
    AnswerPasswordChallenges(page);
    auto scriptWindows = std::make_shared<int>(0);
    QObject::connect(page, &QWebEnginePage::loadStarted, [scriptWindows] { *scriptWindows = 0; });
    QObject::connect(
        page, &QWebEnginePage::newWindowRequested,
        [icon, scriptWindows](QWebEngineNewWindowRequest& request) {
            if (request.isUserInitiated() ||
                (g_host.popupBlockerOff() && ++*scriptWindows <= kMaxScriptWindowsPerLoad))
                OpenReadingWindow(request, icon);
            else
                g_host.journal(QStringLiteral("popup-refused"), request.requestedUrl().toString());
        });
    return page;
}

// A reading window says whose page it shows: the page's host comes first in
// its title, so a page cannot pass itself off as one of the program's windows.
void ShowHostInTitle(QWebEngineView* window, QWebEnginePage* page) {
    auto update = [window, page] {
        const QUrl url = page->url().isEmpty() ? page->requestedUrl() : page->url();
        QString host = url.host();
        if (host.isEmpty())
            host = url.scheme();
        const QString title = page->title();
        window->setWindowTitle(title.isEmpty() || QUrl(title) == url || title == host
                                   ? host
                                   : host + QStringLiteral(" \u2014 ") + title);
    };
    QObject::connect(page, &QWebEnginePage::titleChanged, window, update);
    QObject::connect(page, &QWebEnginePage::urlChanged, window, update);
}

std::set<QWebEngineView*>& ReadingWindows() {
    static std::set<QWebEngineView*> windows;
    return windows;
}

std::function<void(int)>& ReadingWindowsListener() {
    static std::function<void(int)> listener;
    return listener;
}

void ReadingWindowsChanged() {
    if (ReadingWindowsListener())
        ReadingWindowsListener()(static_cast<int>(ReadingWindows().size()));
}

void OpenReadingWindow(QWebEngineNewWindowRequest& request, const QIcon& icon) {
    auto* window = new QWebEngineView;
    MakeAccessible(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(icon);
    auto* page = NewPage(window, icon);
    window->setPage(page);
    ShowHostInTitle(window, page);
    ReadingWindows().insert(window);
    QObject::connect(window, &QObject::destroyed, [window] {
        ReadingWindows().erase(window);
        ReadingWindowsChanged();
    });
    // Pages go before the profile they use: close what is still open when
    // the program ends.
    static bool cleanupHooked = false;
    if (!cleanupHooked) {
        cleanupHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            auto windows = ReadingWindows();
            for (QWebEngineView* w : windows)
                delete w;
        });
    }
    // Sized for reading, in the middle of the screen.
    QRect area = QGuiApplication::primaryScreen()
                     ? QGuiApplication::primaryScreen()->availableGeometry()
                     : QRect(0, 0, 1024, 768);
    QSize size(std::min(820, area.width() * 9 / 10), std::min(640, area.height() * 9 / 10));
    window->resize(size);
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    request.openIn(page);
    window->show();
    g_host.journal(QStringLiteral("reader"), request.requestedUrl().toString());
    ReadingWindowsChanged();
}

class Browser final : public QObject, public Engine {
public:
    Browser(QWidget* container, std::function<void(const Document&)> loaded)
        : QObject(container), m_container(container), m_loaded(std::move(loaded)) {
        m_releaseTimer.setSingleShot(true);
        m_releaseTimer.setInterval(kReleaseDelayMs);
        QObject::connect(&m_releaseTimer, &QTimer::timeout, this, [this] { ReleaseIfHidden(); });
        m_view = new QWebEngineView(m_container);
        MakeAccessible(m_view);
        m_container->layout()->addWidget(m_view);
        m_container->window()->installEventFilter(this);
        // Making the page starts the engine and its helper processes now, so
        // the first page after login does not wait for them.
        UsePage(NewPage(m_view, m_container->window()->windowIcon()));
    }
    ~Browser() override {
        m_page = nullptr; // the view and its pages may outlive this by a moment
    }

    void navigate(const Request& request, bool noHistory) override {
        QWebEngineHttpRequest http(request.url, request.post ? QWebEngineHttpRequest::Post
                                                             : QWebEngineHttpRequest::Get);
        for (const auto& [name, value] : request.headers)
            http.setHeader(name, value);
        if (request.post)
            http.setPostData(request.body);
        m_releaseTimer.stop();
        if (m_released) // a released page would reload what it showed first
            UsePage(NewPage(m_view, m_container->window()->windowIcon()));
        m_restoring = false;
        m_noHistory = noHistory;
        FollowDesktopProxy(request.url);
        m_view->load(http);
    }

    void showAgain(const QString& markup, const QUrl& url) override {
        m_releaseTimer.stop();
        m_keptMarkup = markup;
        m_keptUrl = url;
        UsePage(NewPage(m_view, m_container->window()->windowIcon()));
        m_restoring = true;
        m_view->setHtml(markup, url);
    }

    QUrl url() const override { return m_released ? m_keptUrl : m_view->url(); }
    int historyCount() const override { return m_page ? m_page->history()->count() : -1; }
    bool released() const override { return m_released; }

private:
    void UsePage(QWebEnginePage* page) {
        // The view's own page() would make a page of the default profile:
        // the page in use is kept here.
        QWebEnginePage* old = m_page;
        m_page = page;
        m_view->setPage(page);
        if (old != nullptr)
            old->deleteLater();
        m_released = false;
        QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] { ++m_serial; });
        QObject::connect(page, &QWebEnginePage::loadFinished, this,
                         [this, page](bool) { OnLoadFinished(page); });
    }

    void OnLoadFinished(QWebEnginePage* page) {
        if (page != m_page)
            return;
        if (m_restoring) { // a page shown again is no new document
            m_restoring = false;
            return;
        }
        // A page that goes away answers its pending scripts as it does, and
        // the view it belongs to may be going away with it: only an answer
        // for the current document of a live view counts.
        quint64 serial = m_serial;
        QPointer<Browser> self(this);
        QPointer<QWebEnginePage> guard(page);
        page->runJavaScript(QString::fromLatin1(kReadDocumentScript),
                            QWebEngineScript::ApplicationWorld,
                            [self, serial, guard](const QVariant& result) {
                                if (self != nullptr && guard != nullptr && guard == self->m_page &&
                                    serial == self->m_serial)
                                    self->OnDocumentRead(result);
                            });
    }

    void OnDocumentRead(const QVariant& result) {
        const QVariantList fields = result.toList();
        Document document;
        m_keptMarkup.clear();
        if (fields.size() == 4) {
            document.read = true;
            document.contentType = fields[0].toString();
            if (fields[1].isValid() && !fields[1].isNull())
                document.body = fields[1].toString();
            if (IsHtmlType(document.contentType) && fields[3].toBool())
                m_keptMarkup = fields[2].toString();
            if (QUrl::toPercentEncoding(m_keptMarkup.toUtf8()).size() > kMaxKeptMarkup)
                m_keptMarkup.clear();
        }
        m_keptUrl = m_view->url();
        document.url = m_keptUrl;
        if (m_noHistory)
            m_page->history()->clear();
        document.markup = m_keptMarkup;
        document.historyCount = m_page->history()->count();
        QPointer<QObject> alive(this);
        m_loaded(document);
        if (alive != nullptr && !m_container->window()->isVisible())
            m_releaseTimer.start();
    }

    // A loaded page nobody can see gives back its renderer; it is shown again
    // from its markup, without asking the server, when the window is shown.
    void ReleaseIfHidden() {
        QWebEnginePage* page = m_page;
        if (m_released || m_container->window()->isVisible() || m_keptMarkup.isEmpty() ||
            page->isLoading())
            return;
        page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        m_released = page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
    }

    void RestoreIfReleased() {
        m_releaseTimer.stop();
        if (!m_released)
            return;
        showAgain(m_keptMarkup, m_keptUrl);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_container->window()) {
            if (event->type() == QEvent::Show)
                RestoreIfReleased();
            else if (event->type() == QEvent::Hide && !m_keptUrl.isEmpty())
                m_releaseTimer.start();
        }
        return false;
    }

    QWidget* m_container;
    std::function<void(const Document&)> m_loaded;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr; // the view's page, a child of the view
    bool m_noHistory = false;         // of the navigation in progress
    quint64 m_serial = 0;
    QTimer m_releaseTimer;
    QString m_keptMarkup;
    QUrl m_keptUrl;
    bool m_released = false;
    bool m_restoring = false;
};

} // namespace

Engine* CreateEngine(const Host& host, QWidget* container,
                     std::function<void(const Document&)> loaded) {
    g_host = host;
    EnablePageAccessibility();
    return new Browser(container, std::move(loaded));
}

QWebEngineProfile* SharedProfile() { return BrowserProfile(); }

void WatchReadingWindows(std::function<void(int count)> listener) {
    ReadingWindowsListener() = std::move(listener);
}

} // namespace platform::browser

extern "C" __attribute__((visibility("default"))) platform::browser::Engine*
pinewick_browser_create(const platform::browser::Host& host, QWidget* container,
                        std::function<void(const platform::browser::Document&)> loaded) {
    return platform::browser::CreateEngine(host, container, std::move(loaded));
}
