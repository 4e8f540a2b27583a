#include "afx/RemoteBrowser.h"

#include "afx/BrowserChannel.h"
#include "afx/FontEngines.h"
#include "win/HelperProcess.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMap>
#include <QMenuBar>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QProcess>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::browser {
namespace {

// How long the process stays after it was last needed.
const int kGraceMs = 2000;
// How often a running process is asked whether it still answers, and how
// many questions in a row it may leave unanswered before it is taken for
// hung and ended. Counted in questions, not in time: while the program itself
// is busy (a check that takes its time), the answers wait unread, and that
// is no fault of the process's.
const int kPingMs = 3000;
const int kMaxUnanswered = 5;
// How long a process told to end may take before it is killed.
const int kQuitMs = 5000;
// The descriptor the process finds its end of the socket on.
const int kChannelFd = 3;

QString ProcessPath() { return platform::helper::HelperPath(kProcessFile); }

// Where the page's process draws: its window goes inside this one. Until it
// is there (and after the process has ended), the page's last picture.
// Keys typed while the frame, not the page's window, has the keyboard go on
// to the page.
class Slot final : public QWidget {
public:
    explicit Slot(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }
    QImage picture;
    std::function<void(const QByteArray&)> keys;

protected:
    void focusInEvent(QFocusEvent*) override {
        if (keys)
            keys(Message(Kind::Focus));
    }
    void keyPressEvent(QKeyEvent* event) override { Forward(event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { Forward(event, false); }
    // Tab belongs to the page too.
    bool focusNextPrevChild(bool) override { return false; }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!picture.isNull())
            painter.drawImage(0, 0, picture);
    }

private:
    void Forward(QKeyEvent* event, bool press) {
        if (!keys)
            return;
        keys(Message(Kind::KeyInput, press, qint32(event->key()),
                     qint32(event->modifiers().toInt()), event->text(), event->isAutoRepeat()));
        event->accept();
    }
};

class RemoteEngine final : public QObject, public Engine {
public:
    RemoteEngine(const Host& host, QWidget* container, std::function<void(const Document&)> loaded)
        : QObject(container), m_host(host), m_container(container), m_loaded(std::move(loaded)) {
        m_slot = new Slot(container);
        m_slot->keys = [this](const QByteArray& message) {
            if (m_channel != nullptr)
                m_channel->send(message);
        };
        container->layout()->addWidget(m_slot);
        m_slot->installEventFilter(this);
        container->window()->installEventFilter(this);
        m_grace.setSingleShot(true);
        m_grace.setInterval(kGraceMs);
        connect(&m_grace, &QTimer::timeout, this, [this] { EndIfUnneeded(); });
        m_watch.setInterval(kPingMs);
        connect(&m_watch, &QTimer::timeout, this, [this] { Watch(); });
        if (!QFileInfo(ProcessPath()).isExecutable()) {
            qCritical("pages cannot be shown: there is no %s beside the program",
                      qPrintable(ProcessPath()));
            m_failed = true;
        }
        m_frameVisible = container->window()->isVisible();
        if (m_frameVisible)
            Start();
    }

    ~RemoteEngine() override {
        if (m_process != nullptr) {
            m_process->disconnect(this);
            delete m_channel; // the process ends when its socket closes
            m_channel = nullptr;
            if (!m_process->waitForFinished(1000))
                m_process->kill();
        }
    }

    void navigate(const Request& request, bool noHistory) override {
        m_url = request.url;
        if (!m_frameVisible && request.url.isLocalFile() && m_readers == 0) {
            // A page of the program's own that nobody sees: it is loaded
            // when the window is shown, and no engine starts for it now.
            m_deferred = {request, noHistory};
            m_keptMarkup.clear();
            m_slot->picture = QImage();
            m_hasPage = false;
            Review();
            return;
        }
        m_deferred.reset();
        m_loading = true;
        m_grace.stop();
        if (m_quitting) { // the process on its way out is followed by a new one
            m_pending = {request, noHistory};
            return;
        }
        Start();
        Send(request, noHistory);
    }

    void showAgain(const QString& markup, const QUrl& url) override {
        m_keptMarkup = markup;
        m_url = url;
        if (m_frameVisible)
            Start();
    }

    QUrl url() const override { return m_url; }
    int historyCount() const override { return m_historyCount; }
    bool released() const override { return m_process == nullptr && !m_keptMarkup.isEmpty(); }

private:
    bool Needed() const {
        // A page of the server's that cannot be shown again from its markup
        // keeps its process; the program's own pages are loaded again.
        return m_frameVisible || m_loading || m_readers > 0 ||
               (m_hasPage && m_keptMarkup.isEmpty() && !m_url.isLocalFile());
    }

    void Review() {
        if (m_process != nullptr && !m_quitting && !Needed())
            m_grace.start();
        else
            m_grace.stop();
    }

    void Start() {
        if (m_process != nullptr || m_failed)
            return;
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
            qCritical("pages cannot be shown: %s cannot be started", qPrintable(ProcessPath()));
            m_failed = true;
            return;
        }
        const int theirs = sockets[1];
        m_process = platform::helper::NewHelperProcess(
            ProcessPath(), {QStringLiteral("--channel"), QString::number(kChannelFd)}, this,
            [theirs] {
                if (theirs == kChannelFd)
                    fcntl(theirs, F_SETFD, 0);
                else
                    dup2(theirs, kChannelFd);
            });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process->setProcessEnvironment(environment);
        connect(m_process, &QProcess::finished, this, [this] { Ended(); });
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Ended();
        });
        m_process->start();
        ::close(theirs);
        m_channel = new Channel(
            sockets[0], this, [this](QDataStream& in, Kind kind) { Received(in, kind); },
            [this] {
                // The socket closed: the process is ending or has to.
                if (m_process != nullptr && m_process->state() != QProcess::NotRunning)
                    KillLater(m_process);
            });
        m_quitting = false;
        m_unanswered = 0;
        m_watch.start();
        m_host.journal(QStringLiteral("browser-process"), QStringLiteral("start"));

        QList<QByteArray> cookies = m_cookies.values();
        const QIcon icon = m_container->window()->windowIcon();
        const QSize size = m_slot->size();
        const bool again = m_frameVisible && !m_keptMarkup.isEmpty() && !m_loading;
        m_channel->send(Message(Kind::Hello, m_host.language(), m_host.popupBlockerOff(),
                                quint64(m_slot->winId()), qint32(size.width()),
                                qint32(size.height()), icon.pixmap(32).toImage(),
                                m_container->window()->windowTitle(), cookies,
                                again ? m_keptMarkup : QString(), m_url));
        if (m_frameVisible && !again)
            m_host.journal(QStringLiteral("browser"), QStringLiteral("live"));
    }

    void Send(const Request& request, bool noHistory) {
        QList<QByteArray> names, values;
        for (const auto& [name, value] : request.headers) {
            names.append(name);
            values.append(value);
        }
        if (m_channel != nullptr)
            m_channel->send(Message(Kind::Navigate, request.url, request.post, names, values,
                                    request.body, noHistory, m_host.popupBlockerOff()));
    }

    void Received(QDataStream& in, Kind kind) {
        m_unanswered = 0;
        switch (kind) {
        case Kind::LoadStarted:
            m_loading = true;
            Review();
            break;
        case Kind::LoadFinished: // a page shown again brings no document
            m_loading = false;
            Review();
            break;
        case Kind::Document: {
            Document d;
            bool hasBody = false;
            QString body;
            qint32 history = -1;
            in >> d.url >> d.read >> d.contentType >> hasBody >> body >> d.markup >> history;
            if (in.status() != QDataStream::Ok)
                return;
            if (hasBody)
                d.body = body;
            m_url = d.url;
            m_keptMarkup = d.markup;
            m_historyCount = history;
            m_hasPage = true;
            m_loading = false;
            QPointer<RemoteEngine> alive(this);
            m_loaded(d);
            if (alive != nullptr)
                Review();
            return;
        }
        case Kind::Journal: {
            QString what, text;
            in >> what >> text;
            if (in.status() == QDataStream::Ok)
                m_host.journal(what, text);
            break;
        }
        case Kind::Cookie: {
            bool added = false;
            QByteArray key, raw;
            in >> added >> key >> raw;
            if (in.status() != QDataStream::Ok)
                return;
            if (added)
                m_cookies.insert(key, raw);
            else
                m_cookies.remove(key);
            break;
        }
        case Kind::Readers: {
            qint32 count = 0;
            in >> count;
            m_readers = count;
            Review();
            break;
        }
        case Kind::Key: {
            qint32 key = 0, modifiers = 0;
            in >> key >> modifiers;
            if (in.status() == QDataStream::Ok)
                ProgramKey(key, Qt::KeyboardModifiers::fromInt(modifiers));
            break;
        }
        case Kind::Picture: {
            QImage picture;
            in >> picture;
            if (in.status() == QDataStream::Ok && picture.width() <= 16384 &&
                picture.height() <= 16384) {
                m_slot->picture = picture;
                m_slot->update();
            }
            break;
        }
        default:
            break;
        }
    }

    // A key of the program's pressed while the page had the keyboard: the
    // frame's accelerator for it, or the menu its Alt+letter opens.
    void ProgramKey(int key, Qt::KeyboardModifiers modifiers) {
        QWidget* window = m_container->window();
        const QKeySequence sequence(QKeyCombination(modifiers, Qt::Key(key)));
        const QList<QShortcut*> shortcuts = window->findChildren<QShortcut*>();
        for (QShortcut* shortcut : shortcuts) {
            if (shortcut->isEnabled() && shortcut->key() == sequence) {
                emit shortcut->activated();
                return;
            }
        }
        if (modifiers != Qt::AltModifier)
            return;
        for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
            for (QAction* action : bar->actions()) {
                if (action->isEnabled() && QKeySequence::mnemonic(action->text()) == sequence) {
                    window->activateWindow();
                    bar->setActiveAction(action);
                    return;
                }
            }
        }
    }

    void Watch() {
        if (m_process == nullptr) {
            m_watch.stop();
            return;
        }
        if (++m_unanswered > kMaxUnanswered) {
            qCritical("the page view's process stopped answering; it is ended");
            m_process->kill();
            return;
        }
        if (m_channel != nullptr)
            m_channel->send(Message(Kind::Ping));
    }

    void EndIfUnneeded() {
        if (m_process == nullptr || m_quitting || Needed())
            return;
        m_quitting = true;
        m_channel->send(Message(Kind::Quit));
        KillLater(m_process);
    }

    // Kills the process if it has not ended kQuitMs from now. The timer goes
    // with the process object: one that ended in time wakes nobody later.
    static void KillLater(QProcess* process) {
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, process, &QProcess::kill);
        timer->start(kQuitMs);
    }

    // The process has ended, asked to or not.
    void Ended() {
        if (m_process == nullptr)
            return;
        const bool asked = m_quitting;
        if (!asked) {
            const QString why = m_process->error() == QProcess::FailedToStart
                                    ? m_process->errorString()
                                    : QStringLiteral("exit status %1").arg(m_process->exitCode());
            qCritical("the page view's process ended by itself (%s); the next page starts another",
                      qPrintable(why));
        }
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        delete m_channel;
        m_channel = nullptr;
        m_watch.stop();
        m_grace.stop();
        m_quitting = false;
        m_loading = false;
        m_readers = 0;
        m_slot->update();
        // Hidden, the program draws nothing until it is shown again: the
        // fonts it opened go back, and so do the pictures Qt keeps to draw
        // widgets with (Qt would free those by itself 17 s later, waking
        // the idle program for it).
        if (!m_frameVisible) {
            platform::ReleaseFontEngines();
            QPixmapCache::clear();
        }
        // What the session with the engine took (its messages, the picture
        // before this one) goes back to the system now, not at some later
        // allocation: the program stays small between checks.
        malloc_trim(0);
        m_host.journal(QStringLiteral("browser-process"),
                       asked ? QStringLiteral("end") : QStringLiteral("lost"));
        if (m_pending) {
            auto [request, noHistory] = std::move(*m_pending);
            m_pending.reset();
            navigate(request, noHistory);
        } else if (m_frameVisible && asked) {
            ShowPage();
        }
    }

    // The window is shown: its page comes back, or comes at last.
    void ShowPage() {
        if (m_deferred) {
            auto [request, noHistory] = std::move(*m_deferred);
            m_deferred.reset();
            navigate(request, noHistory);
        } else if (m_process != nullptr) {
            m_host.journal(QStringLiteral("browser"), QStringLiteral("live"));
        } else if (m_keptMarkup.isEmpty() && m_hasPage && m_url.isLocalFile()) {
            Request request;
            request.url = m_url;
            navigate(request, true);
        } else {
            Start();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_slot && event->type() == QEvent::Resize && m_channel != nullptr) {
            m_channel->send(Message(Kind::Size, qint32(m_slot->width()), qint32(m_slot->height())));
        } else if (watched == m_container->window()) {
            if (event->type() == QEvent::Show && !m_frameVisible) {
                m_frameVisible = true;
                m_grace.stop();
                if (!m_quitting) // else once the process on its way out has gone
                    ShowPage();
            } else if (event->type() == QEvent::Hide && m_frameVisible) {
                m_frameVisible = false;
                Review();
            }
        }
        return false;
    }

    Host m_host;
    QWidget* m_container;
    std::function<void(const Document&)> m_loaded;
    Slot* m_slot;
    QProcess* m_process = nullptr;
    Channel* m_channel = nullptr;
    QTimer m_grace;
    QTimer m_watch;
    int m_unanswered = 0;    // questions since the process last said anything
    bool m_failed = false;   // the process cannot be started at all
    bool m_quitting = false; // told to end
    bool m_frameVisible = false;
    bool m_loading = false;
    bool m_hasPage = false;
    int m_readers = 0;
    std::optional<std::pair<Request, bool>> m_pending;  // after the ending process
    std::optional<std::pair<Request, bool>> m_deferred; // until the window is shown
    QUrl m_url;
    QString m_keptMarkup;
    int m_historyCount = -1;
    QMap<QByteArray, QByteArray> m_cookies; // the session's, by name, domain and path
};

} // namespace

bool RemoteEngineUsable() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

Engine* CreateRemoteEngine(const Host& host, QWidget* container,
                           std::function<void(const Document&)> loaded) {
    return new RemoteEngine(host, container, std::move(loaded));
}

} // namespace platform::browser
