// Desktop notifications over the session bus. Calls are asynchronous: a slow
// or hung notification service never holds the program up. The service's
// number for a notification comes with its answer; a replacement or a close
// asked for meanwhile waits for it.
#include "win/Native.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QThread>

#include <map>
#include <optional>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// What one notification says.
struct Content {
    QString title, text, action;
    QIcon icon;
};

struct Shown {
    UINT callbackMessage = 0;
    uint serverId = 0;    // 0 until the service has answered
    bool waiting = false; // a Notify is on its way
    QDBusPendingCall pending{QDBusPendingCall::fromCompletedCall(QDBusMessage())};
    // What to do once the answer is in.
    std::optional<Content> next;
    bool closeNext = false;
};

using Key = std::pair<HWND, UINT>;

constexpr int kImageSize = 48;

class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier* Instance() {
        static Notifier* notifier = new Notifier;
        return notifier;
    }

    void Show(Key key, UINT callbackMessage, const Content& content) {
        Shown& s = m_shown[key];
        s.callbackMessage = callbackMessage;
        if (s.waiting) {
            s.next = content;
            s.closeNext = false;
            return;
        }
        Send(key, content);
    }

    void Close(Key key) {
        auto it = m_shown.find(key);
        if (it == m_shown.end())
            return;
        // Once the event loop has ended the program is about to end: the
        // close is made now and waited for, or it would go with the process
        // and leave a notification whose action nobody answers.
        if (QThread::currentThread()->loopLevel() == 0) {
            if (it->second.waiting) {
                it->second.pending.waitForFinished();
                QDBusPendingReply<uint> reply = it->second.pending;
                it->second.serverId = reply.isValid() ? reply.value() : 0;
            }
            SendClose(it->second.serverId, QDBus::Block);
            m_shown.erase(it);
            return;
        }
        if (it->second.waiting) {
            it->second.next.reset();
            it->second.closeNext = true;
            return;
        }
        SendClose(it->second.serverId);
        m_shown.erase(it);
    }

private slots:
    void OnActionInvoked(uint id, const QString& action) {
        for (auto& [key, s] : m_shown)
            if (s.serverId == id && action == QLatin1String("default")) {
                AfxJournal(u"notification", u"activated");
                PostMessageW(key.first, s.callbackMessage, key.second, WM_LBUTTONDBLCLK);
            }
    }
    void OnClosed(uint id, uint) {
        // Dismissed by the user or expired: a later one is a new one.
        for (auto& [key, s] : m_shown)
            if (s.serverId == id && !s.waiting)
                s.serverId = 0;
    }

private:
    Notifier() : QObject(QCoreApplication::instance()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnClosed(uint, uint)));
        AskCapabilities(bus);
    }

    void Send(Key key, const Content& content) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        Shown& s = m_shown[key];
        AfxJournal(u"notification", u"show", content.text.toStdU16String());
        if (!bus.isConnected())
            return;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("pinewick")}};
        // The text is the program's and the server's, never markup, on
        // services that read the body as markup.
        const QString body = m_markup ? content.text.toHtmlEscaped() : content.text;
        // The picture itself: an icon name would show only where the program
        // is installed into the icon theme.
        QImage image = content.icon.pixmap(kImageSize).toImage();
        if (!image.isNull())
            hints.insert(QStringLiteral("image-data"), ImageData(image));
        call << QCoreApplication::applicationName() << s.serverId << QString() << content.title
             << body << QStringList{QStringLiteral("default"), content.action} << hints << -1;
        s.waiting = true;
        s.pending = bus.asyncCall(call, kAnswerWait);
        auto* watcher = new QDBusPendingCallWatcher(s.pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, watcher] {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            auto it = m_shown.find(key);
            if (it == m_shown.end())
                return;
            Shown& shown = it->second;
            shown.waiting = false;
            shown.serverId = reply.isValid() ? reply.value() : 0;
            if (shown.closeNext) {
                SendClose(shown.serverId);
                m_shown.erase(it);
            } else if (shown.next) {
                Content content = *shown.next;
                shown.next.reset();
                Send(key, content);
            }
        });
    }

    // The service's image type (iiibiiay): width, height, bytes per row,
    // alpha, bits per sample, samples per pixel, RGBA bytes.
    static QVariant ImageData(const QImage& picture) {
        QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
        QDBusArgument data;
        data.beginStructure();
        data << rgba.width() << rgba.height() << static_cast<int>(rgba.bytesPerLine()) << true << 8
             << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()),
                           static_cast<qsizetype>(rgba.sizeInBytes()));
        data.endStructure();
        return QVariant::fromValue(data);
    }

    void SendClose(uint serverId, QDBus::CallMode mode = QDBus::NoBlock) {
        AfxJournal(u"notification", u"close");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (serverId == 0 || !bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << serverId;
        if (mode == QDBus::Block)
            bus.call(call, QDBus::Block, kAnswerWait);
        else
            bus.asyncCall(call, kAnswerWait);
    }

    // Asks once whether the service reads bodies as markup (as most do);
    // until it has answered, they are taken to.
    void AskCapabilities(QDBusConnection& bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerWait), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            QDBusPendingReply<QStringList> reply = *watcher;
            if (reply.isValid())
                m_markup = reply.value().contains(QStringLiteral("body-markup"));
        });
    }

    static constexpr int kAnswerWait = 2000; // ms
    std::map<Key, Shown> m_shown;
    bool m_markup = true;
};

} // namespace

void AfxShowNotification(HWND owner, UINT id, UINT callbackMessage, LPCWSTR title, LPCWSTR text,
                         LPCWSTR action, HICON icon) {
    if (QCoreApplication::instance() == nullptr || owner == nullptr)
        return;
    Content content{AfxQString(title), AfxQString(text), AfxQString(action), QIcon()};
    if (icon != nullptr)
        content.icon = *reinterpret_cast<const QIcon*>(icon);
    Notifier::Instance()->Show({owner, id}, callbackMessage, content);
}

void AfxCloseNotification(HWND owner, UINT id) {
    if (QCoreApplication::instance() != nullptr)
        Notifier::Instance()->Close({owner, id});
}

#include "Notifications.moc"
