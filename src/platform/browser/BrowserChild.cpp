// pinewick-browser: the web engine's own process. The program starts it with
// one end of a local socket as descriptor 3 while it needs pages; the view
// draws into the program's window, and everything the program must know of
// the pages (documents, cookies, reading windows, its own keys) goes back
// over the socket. It ends when told to, when the program's end of the socket
// closes, and with the program itself.
#include "afx/BrowserChannel.h"
#include "browser/Engine.h"
#include "win/HelperProcess.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QNetworkCookie>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::browser {
namespace {

QString g_language = QStringLiteral("zh-CN");
bool g_popupBlockerOff = false;
// How long a page shown again may take before the view is shown anyway.
const int kShowAgainPatienceMs = 1000;
// How long after the page has loaded the engine counts as idle.
const int kIdleAfterLoadMs = 2000;

// The engine's own helper processes (the page's renderer, its zygote) and
// theirs, before this process ends: left alone, they would linger for a
// moment, reparented, and their time would count for nobody.
[[noreturn]] void EndWithHelpers(int code) {
    // Each thread's children are listed apart.
    auto childrenOf = [](pid_t pid) {
        std::vector<pid_t> children;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks + u'/' + task + QStringLiteral("/children"));
            if (list.open(QIODevice::ReadOnly))
                for (const QByteArray& child : list.readAll().split(' '))
                    if (child.trimmed().toInt() > 0)
                        children.push_back(child.trimmed().toInt());
        }
        return children;
    };
    const std::vector<pid_t> own = childrenOf(getpid());
    std::vector<pid_t> tree = own;
    for (size_t i = 0; i < tree.size(); ++i)
        for (pid_t child : childrenOf(tree[i]))
            tree.push_back(child);
    for (pid_t pid : tree)
        kill(pid, SIGKILL);
    for (pid_t pid : own)
        waitpid(pid, nullptr, 0);
    _exit(code);
}

class Child final : public QObject {
public:
    explicit Child(int fd) {
        m_channel = new Channel(
            fd, this, [this](QDataStream& in, Kind kind) { Received(in, kind); },
            [] { EndWithHelpers(0); }); // the program has gone
        qApp->installEventFilter(this);
    }

private:
    void Send(const QByteArray& message) { m_channel->send(message); }

    void Received(QDataStream& in, Kind kind) {
        switch (kind) {
        case Kind::Hello:
            if (m_engine == nullptr)
                Hello(in);
            break;
        case Kind::Navigate: {
            Request request;
            bool noHistory = false;
            QList<QByteArray> names, values;
            in >> request.url >> request.post >> names >> values >> request.body >> noHistory >>
                g_popupBlockerOff;
            for (qsizetype i = 0; i < std::min(names.size(), values.size()); ++i)
                request.headers.emplace_back(names[i], values[i]);
            if (m_engine != nullptr && in.status() == QDataStream::Ok)
                m_engine->navigate(request, noHistory);
            break;
        }
        case Kind::Size: {
            qint32 width = 0, height = 0;
            in >> width >> height;
            if (m_window != nullptr && width > 0 && height > 0)
                Place(QSize(std::min(width, 16384), std::min(height, 16384)));
            break;
        }
        case Kind::Quit:
            // The view's last rendering stays with the program, to be shown
            // at once the next time the window opens.
            if (m_window != nullptr)
                Send(Message(Kind::Picture, m_window->grab().toImage()));
            m_channel->flush(2000);
            // Nothing is kept: the cookies went to the program as they came.
            EndWithHelpers(0);
        case Kind::Focus:
            if (m_window != nullptr) {
                m_window->activateWindow();
                if (auto* view = m_window->findChild<QWebEngineView*>())
                    view->setFocus(Qt::OtherFocusReason);
            }
            break;
        case Kind::KeyInput: {
            bool press = false, repeat = false;
            qint32 key = 0, modifiers = 0;
            QString text;
            in >> press >> key >> modifiers >> text >> repeat;
            auto* view = m_window != nullptr ? m_window->findChild<QWebEngineView*>() : nullptr;
            if (in.status() != QDataStream::Ok || view == nullptr)
                break;
            QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
            if (!target->hasFocus()) {
                // The page takes keys only while it has the focus.
                view->setFocus(Qt::OtherFocusReason);
                QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
                QCoreApplication::sendEvent(target, &focus);
            }
            QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key,
                            Qt::KeyboardModifiers::fromInt(modifiers), text, repeat);
            m_forwarding = true;
            QCoreApplication::sendEvent(target, &event);
            m_forwarding = false;
            break;
        }
        case Kind::Ping:
            Send(Message(Kind::Pong));
            break;
        default:
            break;
        }
    }

    void Hello(QDataStream& in) {
        quint64 windowId = 0;
        qint32 width = 0, height = 0;
        QImage icon;
        QString title, markup;
        QUrl url;
        QList<QByteArray> cookies;
        in >> g_language >> g_popupBlockerOff >> windowId >> width >> height >> icon >> title >>
            cookies >> markup >> url;
        if (in.status() != QDataStream::Ok || windowId == 0) {
            std::fputs("pinewick-browser: the program's greeting could not be read\n", stderr);
            _exit(1);
        }
        WatchReadingWindows([this](int count) { Send(Message(Kind::Readers, qint32(count))); });

        // The view's window goes into the program's before it is shown, so
        // it never appears on the desktop by itself.
        m_window = new QWidget;
        // (No title: the window is part of the program's, which has its own;
        // the page's view is named after the page for screen readers.)
        m_window->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_window->winId();
        m_window->windowHandle()->setParent(QWindow::fromWinId(static_cast<WId>(windowId)));
        Place(QSize(std::clamp(width, 1, 16384), std::clamp(height, 1, 16384)));

        static const Host host = {
            [](const QString& kind, const QString& a) {
                if (s_self != nullptr)
                    s_self->Send(Message(Kind::Journal, kind, a));
            },
            [] { return g_popupBlockerOff; },
            [] { return g_language; },
        };
        s_self = this;
        m_engine = CreateEngine(host, m_window, [this](const Document& d) { SendDocument(d); });
        // The session so far, before the first page asks for it.
        QWebEngineCookieStore* store = SharedProfile()->cookieStore();
        for (const QByteArray& raw : cookies)
            for (const QNetworkCookie& cookie : QNetworkCookie::parseCookies(raw))
                store->setCookie(cookie, Origin(cookie));
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& c) { SendCookie(c, true); });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie& c) { SendCookie(c, false); });
        auto* view = m_window->findChild<QWebEngineView*>();
        if (view != nullptr) {
            connect(view, &QWebEngineView::loadStarted, this, [this] {
                m_idle.stop();
                Send(Message(Kind::LoadStarted));
            });
            connect(view, &QWebEngineView::loadFinished, this, [this] {
                m_idle.start();
                Send(Message(Kind::LoadFinished));
            });
            // Shown, its page loaded, the engine idles until the user does
            // something: the engine's code it ran to start and load goes
            // back.
            m_idle.setSingleShot(true);
            m_idle.setInterval(kIdleAfterLoadMs);
            connect(&m_idle, &QTimer::timeout, this, [this] {
                if (m_window->isVisible())
                    platform::helper::GiveBackIdleCode("libQt6WebEngineCore.so");
            });
        }
        if (!markup.isEmpty() && view != nullptr) {
            // The program shows the page's last picture meanwhile.
            auto shown = std::make_shared<QMetaObject::Connection>();
            auto show = [this, shown] {
                QObject::disconnect(*shown);
                if (!m_window->isVisible()) {
                    ShowWindow();
                    Send(Message(Kind::Journal, QStringLiteral("browser"), QStringLiteral("live")));
                }
            };
            *shown = connect(view, &QWebEngineView::loadFinished, this, show);
            QTimer::singleShot(kShowAgainPatienceMs, this, show);
            m_engine->showAgain(markup, url);
        } else {
            ShowWindow();
        }
        Send(Message(Kind::Ready));
    }

    // The view fills the program's window, at its top left corner.
    void Place(QSize size) {
        m_size = size;
        m_window->setGeometry(QRect(QPoint(0, 0), size));
    }

    void ShowWindow() {
        m_window->show();
        Place(m_size); // a first show may size a window by itself
    }

    // Where a cookie came from, for the store to take it back.
    static QUrl Origin(const QNetworkCookie& cookie) {
        QString host = cookie.domain();
        if (host.startsWith(u'.'))
            host.remove(0, 1);
        QUrl origin;
        origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(host);
        origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        return origin;
    }

    void SendCookie(const QNetworkCookie& cookie, bool added) {
        const QByteArray key =
            cookie.name() + ';' + cookie.domain().toUtf8() + ';' + cookie.path().toUtf8();
        Send(Message(Kind::Cookie, added, key, cookie.toRawForm(QNetworkCookie::Full)));
    }

    void SendDocument(const Document& d) {
        Send(Message(Kind::Document, d.url, d.read, d.contentType, d.body.has_value(),
                     d.body.value_or(QString()), d.markup, qint32(d.historyCount)));
    }

    // The program's keys (F5, its menus' Alt+letter) reach the program even
    // while the page has the keyboard.
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const Qt::KeyboardModifiers mods =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool programs = (k >= Qt::Key_F1 && k <= Qt::Key_F12) ||
                              (mods == Qt::AltModifier && ((k >= Qt::Key_A && k <= Qt::Key_Z) ||
                                                           (k >= Qt::Key_0 && k <= Qt::Key_9)));
        if (!programs || m_forwarding || m_window == nullptr || !InViewWindow(receiver))
            return false;
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            Send(Message(Kind::Key, qint32(k), qint32(mods.toInt())));
        event->accept();
        return true;
    }

    // Whether a key goes to the view's window (to its focus widget, or to the
    // window itself while it has none), not to a reading window.
    bool InViewWindow(QObject* receiver) const {
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            return widget == m_window || m_window->isAncestorOf(widget);
        if (auto* window = qobject_cast<QWindow*>(receiver))
            return window == m_window->windowHandle();
        return false;
    }

    Channel* m_channel = nullptr;
    QWidget* m_window = nullptr;
    QSize m_size;
    Engine* m_engine = nullptr;
    bool m_forwarding = false; // a key the program passed on
    QTimer m_idle;
    static Child* s_self;
};

Child* Child::s_self = nullptr;

// To a screen reader this process is an application whose windows are the
// page in the program's window and the reading windows. Qt lists only
// top-level windows under an application, and the page's window is inside
// the program's.
class ApplicationForScreenReaders final : public QAccessibleInterface {
public:
    static QAccessibleInterface* Factory(const QString&, QObject* object) {
        return object == qApp ? new ApplicationForScreenReaders : nullptr;
    }

    bool isValid() const override { return qApp != nullptr; }
    QObject* object() const override { return qApp; }
    QWindow* window() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessibleInterface* child(int index) const override {
        const QObjectList windows = Windows();
        return index >= 0 && index < windows.size()
                   ? QAccessible::queryAccessibleInterface(windows[index])
                   : nullptr;
    }
    int childCount() const override { return static_cast<int>(Windows().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr ? static_cast<int>(Windows().indexOf(child->object())) : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QStringLiteral("Pinewick") : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

private:
    static QObjectList Windows() {
        QObjectList windows;
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget* w : widgets)
            if (w->isVisible() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
                windows.append(w);
        return windows;
    }
};

} // namespace
} // namespace platform::browser

int main(int argc, char** argv) {
    pid_t parent = 0;
    int fd = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--parent") == 0)
            parent = static_cast<pid_t>(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--channel") == 0)
            fd = std::atoi(argv[i + 1]);
    }
    // The process never outlives the program that started it.
    if (!platform::helper::TieToParent(parent) || fd < 3 || fcntl(fd, F_GETFD) < 0) {
        std::fputs("pinewick-browser: only the program starts this\n", stderr);
        return 2;
    }
    platform::helper::KeepMemoryPrivate();
    qInstallMessageHandler(platform::helper::QuietOutput);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's name, as its own windows carry it.
    QApplication::setApplicationName(QStringLiteral("pinewick"));
    QAccessible::installFactory(platform::browser::ApplicationForScreenReaders::Factory);
    platform::browser::Child child(fd);
    return QApplication::exec();
}
