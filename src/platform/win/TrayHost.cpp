#include "win/TrayHost.h"

#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>

TrayHostMonitor* TrayHostMonitor::Instance() {
    static TrayHostMonitor* monitor = new TrayHostMonitor;
    return monitor;
}

TrayHostMonitor::TrayHostMonitor() : QObject(QCoreApplication::instance()) {
    // StatusNotifierItem hosts register with the watcher on the session bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(kWatcherService, bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                &TrayHostMonitor::OnStatusNotifierChanged);
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(signal),
                        this, SLOT(OnStatusNotifierChanged()));
        m_statusNotifier = QueryStatusNotifierHost();
    }
    // Qt's first question about the tray, just below, makes its choice of
    // icon by the same answer.
    m_statusNotifierIcons = m_statusNotifier;

    // XEmbed trays: the X11 platform reports each change of the screen's tray
    // manager (one ending, one starting) from the events it already receives.
    if (QObject* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface()))
        connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                SLOT(OnXEmbedTrayChanged()));
    // (The first question also starts the platform's watch of the tray manager.)
    m_xembed = QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayHostMonitor::QueryStatusNotifierHost() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

void TrayHostMonitor::OnXEmbedTrayChanged() {
    m_xembed = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_xembed && !m_statusNotifierIcons)
        emit hostAppeared();
    emit hostsChanged();
}

void TrayHostMonitor::OnStatusNotifierChanged() {
    bool was = m_statusNotifier;
    m_statusNotifier = QueryStatusNotifierHost();
    if (m_statusNotifier != was)
        emit hostsChanged();
    if (m_statusNotifier && !was)
        emit hostAppeared();
}

namespace {
int g_trayForTests = -1;
}

BOOL AfxTrayAvailable() {
    if (g_trayForTests >= 0)
        return g_trayForTests;
    return QCoreApplication::instance() != nullptr && TrayHostMonitor::Instance()->Available();
}

namespace platform::test {
void SetTrayAvailable(int available) { g_trayForTests = available; }
} // namespace platform::test
