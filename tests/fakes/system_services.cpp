// Plays logind and NetworkManager on a private system bus, for the test of
// checks after a resume and after the network's return. Serves what the
// client listens to: logind's PrepareForSleep signal, NetworkManager's State
// property and StateChanged signal. Reads commands from standard input, one
// a line: "sleep", "resume", "state <n>". Arguments leave a service out:
// --no-login, --no-network. Prints "ready" once it owns its names.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

class Network : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)

public:
    uint state() const { return m_state; }
    void setState(uint state) {
        m_state = state;
        emit StateChanged(state);
    }

signals:
    void StateChanged(uint state);

private:
    uint m_state = 70; // NM_STATE_CONNECTED_GLOBAL
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return 1;
    Network network;
    if (!args.contains(QStringLiteral("--no-network")) &&
        (!bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &network,
                             QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals) ||
         !bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"))))
        return 1;
    if (!args.contains(QStringLiteral("--no-login")) &&
        !bus.registerService(QStringLiteral("org.freedesktop.login1")))
        return 1;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        for (const QByteArray& command : QByteArray(line, n).split('\n')) {
            if (command == "sleep" || command == "resume") {
                QDBusMessage signal =
                    QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                               QStringLiteral("org.freedesktop.login1.Manager"),
                                               QStringLiteral("PrepareForSleep"));
                signal << (command == "sleep");
                bus.send(signal);
            } else if (command.startsWith("state ")) {
                network.setState(command.mid(6).toUInt());
            }
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "system_services.moc"
