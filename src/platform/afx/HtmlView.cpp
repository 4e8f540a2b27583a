#include "afx/HtmlView.h"

#include "afx/FrameWnd.h"
#include "afx/SystemProxy.h"
#include "com/DispatchObject.h"
#include "com/MsHtml.h"
#include "win/Native.h"
#include "win/Resources.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <atomic>
#include <optional>
#include <set>

const CRuntimeClass CScrollView::classCScrollView = {"CScrollView", &CView::classCView, nullptr};
const CRuntimeClass CFormView::classCFormView = {"CFormView", &CScrollView::classCScrollView,
                                                 nullptr};
const CRuntimeClass CHtmlView::classCHtmlView = {"CHtmlView", &CFormView::classCFormView, nullptr};

const IID IID_IHTMLDocument2 = {
    0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
const IID IID_IHTMLElement = {
    0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};

void CScrollView::ResizeParentToFit(BOOL shrinkOnly) {
    CFrameWnd* frame = GetParentFrame();
    if (frame == nullptr || m_hWnd == nullptr)
        return;
    RECT view, window;
    GetClientRect(&view);
    frame->GetWindowRect(&window);
    int dw = m_totalSize.cx - (view.right - view.left);
    int dh = m_totalSize.cy - (view.bottom - view.top);
    if (shrinkOnly) {
        dw = std::min(dw, 0);
        dh = std::min(dh, 0);
    }
    if (dw != 0 || dh != 0)
        frame->MoveWindow(window.left, window.top, window.right - window.left + dw,
                          window.bottom - window.top + dh);
}

namespace {

// The engine takes one proxy for the whole program (Qt's application proxy).
// It is set for the server each page comes from, as the new-message check
// decides it for the same address, so both take the same way.
void FollowDesktopProxy(const QUrl& url) {
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    static const platform::ProxySettings settings = platform::SystemProxySettings();
    const std::string proxy = platform::ProxyFor(settings, url.toString().toStdString());
    QNetworkProxy wanted(QNetworkProxy::NoProxy);
    std::string host;
    int port = 0;
    if (!proxy.empty() && platform::ProxyAddress(proxy, host, port))
        wanted = QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(host),
                               static_cast<quint16>(port));
    if (!(QNetworkProxy::applicationProxy() == wanted))
        QNetworkProxy::setApplicationProxy(wanted);
}

// How long after the view's creation the browser starts by itself: the first
// window (the login dialog) is on screen by then.
const int kBrowserWarmUpMs = 300;
// How long a hidden view keeps the renderer of a loaded page before giving
// it back.
const int kReleaseDelayMs = 1000;
// A page kept as markup while its renderer is released is shown again with
// setHtml, whose data address takes 2 MB once percent-encoded; bigger pages
// keep their renderer.
const qsizetype kMaxKeptMarkup = 2 * 1000 * 1000 - 100;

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

// The body of a loaded document, as the browser wrote out its markup.
class BodySnapshot final : public CDispatchObject<IHTMLElement> {
public:
    explicit BodySnapshot(QString markup) : m_markup(std::move(markup)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLElement)
            return Answer(static_cast<IHTMLElement*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* p) override {
        if (p == nullptr)
            return E_POINTER;
        *p = SysAllocStringLen(reinterpret_cast<LPCWSTR>(m_markup.utf16()),
                               static_cast<UINT>(m_markup.size()));
        return *p != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    QString m_markup;
};

// A loaded document. Only an HTML document answers for IHTMLDocument2.
class DocumentSnapshot final : public CDispatchObject<IHTMLDocument2> {
public:
    DocumentSnapshot(bool html, std::optional<QString> body)
        : m_html(html), m_body(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || (m_html && riid == IID_IHTMLDocument2))
            return Answer(static_cast<IHTMLDocument2*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_body(IHTMLElement** p) override {
        if (p == nullptr)
            return E_POINTER;
        *p = m_body ? new BodySnapshot(*m_body) : nullptr;
        return m_body ? S_OK : E_FAIL;
    }

private:
    bool m_html;
    std::optional<QString> m_body;
};

bool IsHtmlType(const QString& contentType) {
    return contentType.compare(u"text/html", Qt::CaseInsensitive) == 0 ||
           contentType.compare(u"application/xhtml+xml", Qt::CaseInsensitive) == 0;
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
    }
    // Pages are told the language of the program's texts (navigator.language
    // and Accept-Language): the user's while a language library is in use,
    // otherwise the built-in Simplified Chinese.
    const char* tag = AfxGetResourceHandle() != AfxGetInstanceHandle()
                          ? AfxLanguageTag(GetUserDefaultLangID())
                          : nullptr;
    QString language = QString::fromLatin1(tag != nullptr ? tag : "zh-CN");
    if (profile->httpAcceptLanguage() != language)
        profile->setHttpAcceptLanguage(language);
    return profile;
}

// A file address names the file by its absolute path as it is written; the
// path may hold characters that mean something else in an address (spaces,
// "#", "%", "?").
QUrl AddressToUrl(const QString& address) {
    static const QString kFileScheme = QStringLiteral("file://");
    if (address.startsWith(kFileScheme, Qt::CaseInsensitive))
        return QUrl::fromLocalFile(QDir::cleanPath(address.mid(kFileScheme.size())));
    return QUrl(address);
}

void OpenReadingWindow(QWebEngineNewWindowRequest& request, const QIcon& icon);

// The user's pop-up blocker setting, read when a page asks: off only when
// HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\New Windows
// holds PopupMgr = "no".
bool PopupBlockerOff() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer\\New Windows", 0,
                      KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    WCHAR value[8] = {};
    DWORD type = 0, size = sizeof value - sizeof(WCHAR);
    LSTATUS status =
        RegQueryValueExW(hKey, u"PopupMgr", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(hKey);
    return status == ERROR_SUCCESS && type == REG_SZ && StrCmpIW(value, u"no") == 0;
}

// New windows a page asks for: one opened by the user's click (a link with a
// target, a form) becomes a reading window of the client's own that shares
// the view's session; pop-ups a script opens by itself are refused unless the
// user's pop-up blocker is off.
QWebEnginePage* NewPage(QObject* parent, const QIcon& icon) {
    auto* page = new QWebEnginePage(BrowserProfile(), parent);
    QObject::connect(
        page, &QWebEnginePage::newWindowRequested, [icon](QWebEngineNewWindowRequest& request) {
            if (request.isUserInitiated() || PopupBlockerOff())
                OpenReadingWindow(request, icon);
            else
                AfxJournal(u"popup-refused", AfxU16(request.requestedUrl().toString()));
        });
    return page;
}

std::set<QWebEngineView*>& ReadingWindows() {
    static std::set<QWebEngineView*> windows;
    return windows;
}

void OpenReadingWindow(QWebEngineNewWindowRequest& request, const QIcon& icon) {
    auto* window = new QWebEngineView;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(icon);
    auto* page = NewPage(window, icon);
    window->setPage(page);
    QObject::connect(page, &QWebEnginePage::titleChanged, window, &QWidget::setWindowTitle);
    ReadingWindows().insert(window);
    QObject::connect(window, &QObject::destroyed, [window] { ReadingWindows().erase(window); });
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
    AfxJournal(u"reader", AfxU16(request.requestedUrl().toString()));
}

} // namespace

// The engine side of a browser view. The web engine takes tens of
// milliseconds to start and spawns its helper processes; the view's window
// is a plain container at first and the browser goes into it shortly after,
// or at the first navigation. Navigations made before that are kept and
// replayed.
struct CHtmlView::Browser : QObject {
    Browser(CHtmlView* owner, QWidget* container) : m_owner(owner), m_container(container) {
        m_releaseTimer.setSingleShot(true);
        m_releaseTimer.setInterval(kReleaseDelayMs);
        QObject::connect(&m_releaseTimer, &QTimer::timeout, this, [this] { ReleaseIfHidden(); });
    }
    ~Browser() override {
        m_page = nullptr; // the view and its pages may outlive this by a moment
        if (m_document != nullptr)
            m_document->Release();
    }

    void Start() {
        if (m_view != nullptr)
            return;
        m_view = new QWebEngineView(m_container);
        m_container->layout()->addWidget(m_view);
        m_container->window()->installEventFilter(this);
        // Making the page starts the engine and its helper processes now, so
        // the first page after login does not wait for them.
        UsePage(NewPage(m_view, m_container->window()->windowIcon()));
        if (m_pending) {
            DWORD flags = m_pendingFlags;
            QWebEngineHttpRequest request = *m_pending;
            m_pending.reset();
            Load(request, flags);
        }
    }

    void Navigate(const QWebEngineHttpRequest& request, DWORD flags) {
        if (m_view != nullptr) {
            Load(request, flags);
            return;
        }
        // Only the last navigation matters: a later one replaces an earlier one.
        m_pending = request;
        m_pendingFlags = flags;
        QTimer::singleShot(0, this, [this] { Start(); });
    }

    QUrl Url() const {
        if (m_view != nullptr)
            return m_released ? m_keptUrl : m_view->url();
        return m_pending ? m_pending->url() : QUrl();
    }

    void Load(const QWebEngineHttpRequest& request, DWORD flags) {
        m_releaseTimer.stop();
        if (m_released) // a released page would reload what it showed first
            UsePage(NewPage(m_view, m_container->window()->windowIcon()));
        m_restoring = false;
        m_flags = flags;
        FollowDesktopProxy(request.url());
        m_view->load(request);
    }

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
        IDispatch* document = nullptr;
        QString contentType;
        m_keptMarkup.clear();
        if (fields.size() == 4) {
            contentType = fields[0].toString();
            std::optional<QString> body;
            if (fields[1].isValid() && !fields[1].isNull())
                body = fields[1].toString();
            document = new DocumentSnapshot(IsHtmlType(contentType), body);
            if (IsHtmlType(contentType) && fields[3].toBool())
                m_keptMarkup = fields[2].toString();
        }
        if (m_document != nullptr)
            m_document->Release();
        m_document = document;
        m_keptUrl = m_view->url();
        if (m_flags & navNoHistory)
            m_page->history()->clear();
        QPointer<QObject> alive(this);
        std::u16string url = AfxU16(m_keptUrl.toString());
        AfxJournal(u"document", url, AfxU16(contentType));
        m_owner->OnDocumentComplete(url.c_str());
        if (alive != nullptr && !m_container->window()->isVisible())
            m_releaseTimer.start();
    }

    // A loaded page nobody can see gives back its renderer; it is shown again
    // from its markup, without asking the server, when the window is shown.
    void ReleaseIfHidden() {
        QWebEnginePage* page = m_page;
        if (m_released || m_container->window()->isVisible() || m_keptMarkup.isEmpty() ||
            page->isLoading() ||
            QUrl::toPercentEncoding(m_keptMarkup.toUtf8()).size() > kMaxKeptMarkup)
            return;
        page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        m_released = page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
    }

    void RestoreIfReleased() {
        m_releaseTimer.stop();
        if (!m_released)
            return;
        UsePage(NewPage(m_view, m_container->window()->windowIcon()));
        m_restoring = true;
        m_view->setHtml(m_keptMarkup, m_keptUrl);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_view != nullptr && watched == m_container->window()) {
            if (event->type() == QEvent::Show)
                RestoreIfReleased();
            else if (event->type() == QEvent::Hide && m_document != nullptr)
                m_releaseTimer.start();
        }
        return false;
    }

    CHtmlView* m_owner;
    QWidget* m_container;
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr; // the view's page, a child of the view
    std::optional<QWebEngineHttpRequest> m_pending;
    DWORD m_pendingFlags = 0;
    DWORD m_flags = 0; // of the navigation in progress
    quint64 m_serial = 0;
    IDispatch* m_document = nullptr;
    QTimer m_releaseTimer;
    QString m_keptMarkup;
    QUrl m_keptUrl;
    bool m_released = false;
    bool m_restoring = false;
};

CHtmlView::~CHtmlView() = default; // the browser is a child of the view's window

void* CHtmlView::CreateViewWidget(void* parentWidget) {
    auto* container = new QWidget(static_cast<QWidget*>(parentWidget));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pBrowser = new Browser(this, container);
    m_pBrowser->setParent(container);
    QTimer::singleShot(kBrowserWarmUpMs, m_pBrowser, [browser = m_pBrowser] { browser->Start(); });
    return container;
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD flags, LPCWSTR, LPCWSTR headers, LPVOID postData,
                          DWORD postDataLength) {
    if (m_hWnd == nullptr || m_pBrowser == nullptr)
        return;
    QWebEngineHttpRequest request(AddressToUrl(AfxQString(url)), postData
                                                                     ? QWebEngineHttpRequest::Post
                                                                     : QWebEngineHttpRequest::Get);
    if (postData != nullptr) {
        const QStringList lines =
            AfxQString(headers).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            int colon = line.indexOf(u':');
            if (colon > 0)
                request.setHeader(line.left(colon).trimmed().toLatin1(),
                                  line.mid(colon + 1).trimmed().toUtf8());
        }
        request.setPostData(
            QByteArray(static_cast<const char*>(postData), static_cast<qsizetype>(postDataLength)));
    }
    m_pBrowser->Navigate(request, flags);
}

CString CHtmlView::GetLocationURL() const {
    return m_pBrowser ? CString(AfxU16(m_pBrowser->Url().toString())) : CString();
}

LPDISPATCH CHtmlView::GetHtmlDocument() const {
    if (m_pBrowser == nullptr || m_pBrowser->m_document == nullptr)
        return nullptr;
    m_pBrowser->m_document->AddRef();
    return m_pBrowser->m_document;
}

void CHtmlView::OnDocumentComplete(LPCWSTR) {}

namespace platform::test {

int BrowserHistoryCount(const CHtmlView* view) {
    auto* browser = view->m_pBrowser;
    return browser && browser->m_page ? browser->m_page->history()->count() : -1;
}

bool BrowserPageReleased(const CHtmlView* view) {
    return view->m_pBrowser != nullptr && view->m_pBrowser->m_released;
}

} // namespace platform::test
