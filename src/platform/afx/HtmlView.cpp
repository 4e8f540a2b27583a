#include "afx/HtmlView.h"

#include "afx/BrowserModule.h"
#include "afx/FrameWnd.h"
#include "afx/RemoteBrowser.h"
#include "com/DispatchObject.h"
#include "com/MsHtml.h"
#include "win/Native.h"
#include "win/Resources.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <dlfcn.h>
#include <functional>
#include <optional>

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

bool g_keepInProcess = false;

// How long after the view's creation the browser starts by itself: the first
// window (the login dialog) is on screen by then.
const int kBrowserWarmUpMs = 300;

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

// The language of the program's texts, for pages: the user's while a
// language library is in use, otherwise the built-in Simplified Chinese.
QString ProgramLanguage() {
    const char* tag = AfxGetResourceHandle() != AfxGetInstanceHandle()
                          ? AfxLanguageTag(GetUserDefaultLangID())
                          : nullptr;
    return QString::fromLatin1(tag != nullptr ? tag : "zh-CN");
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

const platform::browser::Host kHost = {
    [](const QString& kind, const QString& a) { AfxJournal(AfxU16(kind), AfxU16(a)); },
    PopupBlockerOff,
    ProgramLanguage,
};

// The engine module beside the executable, loaded once; null (and said on
// standard error) when it cannot be.
platform::browser::CreateFunction EngineModule() {
    static const platform::browser::CreateFunction create = [] {
        const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + u'/' +
                                                  QLatin1String(platform::browser::kModuleFile));
        void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        void* symbol = module ? dlsym(module, platform::browser::kCreateSymbol) : nullptr;
        if (symbol == nullptr)
            qCritical("pages cannot be shown: %s", dlerror());
        return reinterpret_cast<platform::browser::CreateFunction>(symbol);
    }();
    return create;
}

// The browser starts by itself a little after the view is made, while the
// user fills in the login dialog, or at the first navigation; never under a
// message box. A program that shows a box on its way to the first window (a
// second copy, an unusable config.ini) is about to end, and its engine would
// start for nothing; until the box is answered the start waits.
void StartWhenFree(QObject* browser, int delayMs, const std::function<void()>& start) {
    QTimer::singleShot(delayMs, browser, [browser, start] {
        if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr)
            StartWhenFree(browser, kBrowserWarmUpMs, start);
        else
            start();
    });
}
} // namespace

// The view's side of its browser. The view's window is a plain container at
// first; the engine module is loaded and the browser goes into it shortly
// after, or at the first navigation. Navigations made before that are kept
// and replayed.
struct CHtmlView::Browser : QObject {
    Browser(CHtmlView* owner, QWidget* container) : m_owner(owner), m_container(container) {}
    ~Browser() override {
        if (m_document != nullptr)
            m_document->Release();
    }

    void Start() {
        if (m_engine != nullptr || m_failed)
            return;
        auto loaded = [this](const platform::browser::Document& d) { OnDocumentRead(d); };
        if (!g_keepInProcess && platform::browser::RemoteEngineUsable()) {
            AfxJournal(u"browser", u"start");
            m_engine = platform::browser::CreateRemoteEngine(kHost, m_container, loaded);
            Replay();
            return;
        }
        platform::browser::CreateFunction create = EngineModule();
        if (create == nullptr) {
            m_failed = true;
            return;
        }
        AfxJournal(u"browser", u"start");
        m_engine = create(kHost, m_container, loaded);
        Replay();
    }

    void Replay() {
        if (m_pending) {
            platform::browser::Request request = std::move(*m_pending);
            m_pending.reset();
            m_engine->navigate(request, m_pendingFlags & navNoHistory);
        }
    }

    void Navigate(platform::browser::Request request, DWORD flags) {
        if (m_engine != nullptr) {
            m_engine->navigate(request, flags & navNoHistory);
            return;
        }
        // Only the last navigation matters: a later one replaces an earlier one.
        m_pending = std::move(request);
        m_pendingFlags = flags;
        StartWhenFree(this, 0, [this] { Start(); });
    }

    QUrl Url() const {
        if (m_engine != nullptr)
            return m_engine->url();
        return m_pending ? m_pending->url : QUrl();
    }

    void OnDocumentRead(const platform::browser::Document& loaded) {
        IDispatch* document =
            loaded.read ? new DocumentSnapshot(platform::browser::IsHtmlType(loaded.contentType),
                                               loaded.body)
                        : nullptr;
        if (m_document != nullptr)
            m_document->Release();
        m_document = document;
        std::u16string url = AfxU16(loaded.url.toString());
        AfxJournal(u"document", url, AfxU16(loaded.contentType));
        m_owner->OnDocumentComplete(url.c_str());
    }

    CHtmlView* m_owner;
    QWidget* m_container;
    platform::browser::Engine* m_engine = nullptr; // a child of the container
    bool m_failed = false;
    std::optional<platform::browser::Request> m_pending;
    DWORD m_pendingFlags = 0;
    IDispatch* m_document = nullptr;
};

CHtmlView::~CHtmlView() = default; // the browser is a child of the view's window

void* CHtmlView::CreateViewWidget(void* parentWidget) {
    auto* container = new QWidget(static_cast<QWidget*>(parentWidget));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pBrowser = new Browser(this, container);
    m_pBrowser->setParent(container);
    StartWhenFree(m_pBrowser, kBrowserWarmUpMs, [browser = m_pBrowser] { browser->Start(); });
    return container;
}

void CHtmlView::Navigate2(LPCWSTR url, DWORD flags, LPCWSTR, LPCWSTR headers, LPVOID postData,
                          DWORD postDataLength) {
    if (m_hWnd == nullptr || m_pBrowser == nullptr)
        return;
    platform::browser::Request request;
    request.url = AddressToUrl(AfxQString(url));
    request.post = postData != nullptr;
    if (postData != nullptr) {
        const QStringList lines =
            AfxQString(headers).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            int colon = line.indexOf(u':');
            if (colon > 0)
                request.headers.emplace_back(line.left(colon).trimmed().toLatin1(),
                                             line.mid(colon + 1).trimmed().toUtf8());
        }
        request.body =
            QByteArray(static_cast<const char*>(postData), static_cast<qsizetype>(postDataLength));
    }
    m_pBrowser->Navigate(std::move(request), flags);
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

void KeepBrowserInProcess(bool inProcess) { g_keepInProcess = inProcess; }

int BrowserHistoryCount(const CHtmlView* view) {
    auto* browser = view->m_pBrowser;
    return browser && browser->m_engine ? browser->m_engine->historyCount() : -1;
}

bool BrowserPageReleased(const CHtmlView* view) {
    auto* browser = view->m_pBrowser;
    return browser && browser->m_engine && browser->m_engine->released();
}

} // namespace platform::test
