// A desktop notification service for tests, on the session bus as
// org.freedesktop.Notifications. Every call is one line in the file named on
// the command line:
//   Notify <replaces_id> -> <id> <app_name>|<app_icon>|<summary>|<body>|<actions, comma-joined>|<image>
//   (image: "image WxH" for an image-data hint whose bytes fill its rows, else "no image")
//   Close <id>
// A test clicks a notification through org.pinewick.test.Notifications.Click
// (u id) at /org/pinewick/test, which emits ActionInvoked(id, "default").
// Prints "ready" once it owns its name.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Service(const QString& log) : m_log(log) {}

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        uint id = replaces != 0 ? replaces : ++m_last;
        Write(QStringLiteral("Notify %1 -> %2 %3|%4|%5|%6|%7|%8")
                  .arg(replaces)
                  .arg(id)
                  .arg(app, icon, summary, body, actions.join(QLatin1Char(',')),
                       Image(hints.value(QStringLiteral("image-data")))));
        return id;
    }
    void CloseNotification(uint id) {
        Write(QStringLiteral("Close %1").arg(id));
        emit NotificationClosed(id, 3);
    }
    // As the services of the common desktops: bodies are read as markup.
    QStringList GetCapabilities() {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    static QString Image(const QVariant& hint) {
        if (!hint.canConvert<QDBusArgument>())
            return QStringLiteral("no image");
        const QDBusArgument data = hint.value<QDBusArgument>();
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray bytes;
        data.beginStructure();
        data >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
        data.endStructure();
        if (width <= 0 || height <= 0 || bits != 8 || channels != (alpha ? 4 : 3) ||
            stride < width * channels || bytes.size() < stride * (height - 1) + width * channels)
            return QStringLiteral("bad image");
        return QStringLiteral("image %1x%2").arg(width).arg(height);
    }
    void Write(const QString& line) {
        QFile file(m_log);
        if (file.open(QIODevice::Append))
            file.write((line + QLatin1Char('\n')).toUtf8());
    }
    QString m_log;
    uint m_last = 0;
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pinewick.test.Notifications")

public:
    explicit Control(Service* service) : m_service(service) {}

public slots:
    void Click(uint id) { emit m_service->ActionInvoked(id, QStringLiteral("default")); }

private:
    Service* m_service;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Service service(QString::fromLocal8Bit(argv[1]));
    Control control(&service);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerObject(QStringLiteral("/org/pinewick/test"), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "notification_service.moc"
