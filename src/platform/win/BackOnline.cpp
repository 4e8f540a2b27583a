// Back on the network after a pause: resume from suspend and the network's
// return, from logind and NetworkManager on the system bus. Both are only
// listened to; a missing service is simply never heard from.
#include "win/Native.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNetwork = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");

// NetworkManager's NM_STATE_CONNECTED_LOCAL and above: an address and a
// link, enough for an OA server on the local network (a failed check for
// the internet gives CONNECTED_SITE, so GLOBAL would be too strict).
constexpr uint kNetworkUp = 50;
// How long a resume waits where no NetworkManager says when the network is
// up, and how long it lets a network that already says so settle.
constexpr int kResumeWithoutNetworkMs = 5000;
constexpr int kSettleMs = 1000;

class BackOnline : public QObject {
    Q_OBJECT
public:
    static BackOnline* Instance() {
        static BackOnline* watch = new BackOnline;
        return watch;
    }

    void SetTarget(HWND hwnd, UINT message) {
        m_hwnd = hwnd;
        m_message = message;
    }

private slots:
    void OnPrepareForSleep(bool sleeping) {
        AfxJournal(u"power", sleeping ? u"sleep" : u"resume");
        m_post.stop();
        m_resumed = !sleeping;
        if (sleeping)
            return;
        if (!m_networkKnown)
            StartPost(AFX_BACK_RESUMED, kResumeWithoutNetworkMs);
        else if (m_networkState >= kNetworkUp)
            StartPost(AFX_BACK_RESUMED, kSettleMs);
        // Otherwise the network's own return posts it.
    }

    void OnNetworkState(uint state) {
        bool wasUp = m_networkKnown && m_networkState >= kNetworkUp;
        m_networkKnown = true;
        m_networkState = state;
        AfxJournal(u"network", QString::number(state).toStdU16String());
        if (state < kNetworkUp) {
            m_post.stop();
            m_lost = m_lost || wasUp;
            return;
        }
        if (wasUp)
            return;
        if (m_resumed)
            StartPost(AFX_BACK_RESUMED, kSettleMs);
        else if (m_lost)
            StartPost(AFX_BACK_RECONNECTED, kSettleMs);
    }

    void OnNetworkOwner(const QString&, const QString&, const QString& owner) {
        if (owner.isEmpty()) {
            m_networkKnown = false;
            return;
        }
        QueryNetworkState();
    }

private:
    BackOnline() : QObject(QCoreApplication::instance()) {
        m_post.setSingleShot(true);
        connect(&m_post, &QTimer::timeout, this, [this] {
            m_resumed = m_lost = false;
            AfxJournal(u"network", u"back");
            if (m_hwnd != nullptr)
                PostMessageW(m_hwnd, m_message, m_reason, 0);
        });
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        bus.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(OnPrepareForSleep(bool)));
        bus.connect(kNetwork, kNetworkPath, kNetwork, QStringLiteral("StateChanged"), this,
                    SLOT(OnNetworkState(uint)));
        auto* owner =
            new QDBusServiceWatcher(kNetwork, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &BackOnline::OnNetworkOwner);
        QueryNetworkState();
    }

    // Asynchronous: a slow system bus never holds the program up.
    void QueryNetworkState() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kNetwork, kNetworkPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kNetwork << QStringLiteral("State");
        get.setAutoStartService(false);
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(get, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *watcher;
            // A state change that came first is newer than this answer.
            if (reply.isValid() && !m_networkKnown) {
                m_networkKnown = true;
                m_networkState = reply.value().variant().toUInt();
                AfxJournal(u"network", QString::number(m_networkState).toStdU16String());
            }
        });
    }

    void StartPost(WPARAM reason, int delayMs) {
        m_reason = reason;
        m_post.start(delayMs);
    }

    HWND m_hwnd = nullptr;
    UINT m_message = 0;
    QTimer m_post;
    WPARAM m_reason = 0;
    bool m_networkKnown = false;
    uint m_networkState = 0;
    bool m_resumed = false; // woke up, waiting for the network
    bool m_lost = false;    // the network went down while awake
};

} // namespace

void AfxNotifyWhenBackOnline(HWND hwnd, UINT message) {
    if (QCoreApplication::instance() == nullptr)
        return;
    // The system bus is joined once the event loop runs, not on the way to
    // the program's first window.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [hwnd, message] { BackOnline::Instance()->SetTarget(hwnd, message); });
}

#include "BackOnline.moc"
