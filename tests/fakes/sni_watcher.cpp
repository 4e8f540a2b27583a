// Plays a panel that speaks StatusNotifierItem on the session bus, for the
// tray test: it owns the watcher, says a host is registered, and when an
// item registers it reads the item's tooltip and clicks it as a panel
// would: a primary click (Activate), then a context click (ContextMenu).
// DropItem lets an item go as a panel that failed to set it up does. It
// prints what it did on standard output.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QTimer>

#include <cstdio>

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item names its service, or only its path on the caller's one.
        QString name = service.startsWith(u'/') ? message.service() : service;
        m_items << name;
        std::printf("item %s\n", qPrintable(name));
        std::fflush(stdout);
        QTimer::singleShot(300, this, [name] { Click(name); });
    }
    void RegisterStatusNotifierHost(const QString&) {}
    void DropItem(const QString& name) {
        m_items.removeAll(name);
        emit StatusNotifierItemUnregistered(name);
    }

signals:
    void StatusNotifierItemUnregistered(const QString& name);

private:
    static void Click(const QString& name) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage get = QDBusMessage::createMethodCall(name, "/StatusNotifierItem",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << "org.kde.StatusNotifierItem"
            << "Status";
        QDBusMessage reply = bus.call(get);
        std::printf(
            "status %s\n",
            qPrintable(reply.arguments().value(0).value<QDBusVariant>().variant().toString()));
        for (const char* method : {"Activate", "ContextMenu"}) {
            QDBusMessage click = QDBusMessage::createMethodCall(
                name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method);
            click << 10 << 10;
            bus.call(click);
            std::printf("clicked %s\n", method);
        }
        std::fflush(stdout);
    }
    QStringList m_items;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    if (!bus.isConnected() ||
        !bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportAllContents) ||
        !bus.registerService("org.kde.StatusNotifierWatcher"))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_watcher.moc"
