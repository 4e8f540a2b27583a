// pinewick-broker: the reference helper broker for the Pinewick client.
//
//   pinewick-broker [serve]        own org.pinewick.HelperBroker and keep the
//                                  helpers clients register (until stopped)
//   pinewick-broker get KIND       ask the newest helper for a value
//   pinewick-broker login-number   ask the newest helper for the login number
//   pinewick-broker list           the helpers the broker holds
#include "Broker.h"
#include "helperbroker1adaptor.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Serve claims this bus name and object path, and Ask calls them. kQuestions is the interface that
// Get, LoginNumber and Helpers are exported on for the command line.
const char kBrokerName[] = "org.pinewick.HelperBroker";
const char kBrokerPath[] = "/org/pinewick/HelperBroker";
const char kQuestions[] = "org.pinewick.ReferenceBroker1";

// Self-pipe: a signal handler writes to end [1], and a QSocketNotifier in the event loop watches
// end [0]. Both stay -1 when pipe() fails, and then no handlers are installed.
int g_signalPipe[2] = {-1, -1};

// The handler only writes one byte, because write is callable from a signal handler. The actual
// quit happens later, in the event loop, when the notifier sees the byte.
void OnSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
}

int Usage(FILE* out, int code) {
    std::fprintf(out, "usage: pinewick-broker [serve]\n"
                      "       pinewick-broker get KIND\n"
                      "       pinewick-broker login-number\n"
                      "       pinewick-broker list\n"
                      "Kinds: 1 single-sign-on path (encrypted), 3 server address, 4 login text,\n"
                      "5 client name, 6 user name.\n");
    return code;
}

int Serve(QCoreApplication& app, QDBusConnection bus) {
    // The broker lives on this stack frame, so it is still alive after app.exec() returns and
    // ReleaseAll can run. The adaptor is parented to it and goes with it.
    Broker broker(bus);
    new HelperBroker1Adaptor(&broker);
    // The object is exported before the name is claimed, so calls arrive only once the path can
    // answer them. registerService fails while another connection owns the name, and the command
    // exits with 1.
    if (!bus.registerObject(QLatin1String(kBrokerPath), &broker,
                            QDBusConnection::ExportAdaptors |
                                QDBusConnection::ExportScriptableSlots)) {
        std::fprintf(stderr, "pinewick-broker: cannot export %s\n", kBrokerPath);
        return 1;
    }
    if (!bus.registerService(QLatin1String(kBrokerName))) {
        std::fprintf(stderr, "pinewick-broker: %s is taken: another broker runs\n", kBrokerName);
        return 1;
    }
    // If pipe() fails the broker still serves, but SIGINT and SIGTERM keep their default action.
    // The loop is then never left normally, so ReleaseAll is not reached.
    if (pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    std::printf("serving %s as %s\n", kBrokerName, qPrintable(bus.baseService()));
    std::fflush(stdout);
    int code = app.exec();
    broker.ReleaseAll();
    return code;
}

int Ask(QDBusConnection bus, const QString& method, const QVariantList& arguments) {
    // Checking the name first turns "no broker" into a readable message and exit code 2, instead
    // of a D-Bus error reply. Exit codes: 2 for a missing bus, missing broker or usage error; 1
    // for a failed call; 0 for success.
    if (!bus.interface()->isServiceRegistered(QLatin1String(kBrokerName)).value()) {
        std::fprintf(stderr, "pinewick-broker: no helper broker runs on the session bus "
                             "(start one with: pinewick-broker serve)\n");
        return 2;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kBrokerName), QLatin1String(kBrokerPath), QLatin1String(kQuestions), method);
    call.setArguments(arguments);
    // Blocks for at most 10000 ms. A timeout comes back as an error message and takes the branch
    // below.
    QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "pinewick-broker: %s: %s\n", qPrintable(reply.errorName()),
                     qPrintable(reply.errorMessage()));
        return 1;
    }
    QVariant value = reply.arguments().value(0);
    // Helpers answers a string list, printed one entry per line. Get's string or LoginNumber's int
    // becomes a single line via toString, e.g. 42 prints "42".
    const QStringList lines = value.canConvert<QStringList>() && value.typeId() == QMetaType::QStringList
                                  ? value.toStringList()
                                  : QStringList{value.toString()};
    for (const QString& line : lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")))
        return Usage(stdout, 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pinewick-broker: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    // Every form needs an exact argument count, so "get 3 x" or "list all" falls through to the
    // usage text with exit code 2.
    if (args.isEmpty() || (args.size() == 1 && args[0] == QLatin1String("serve")))
        return Serve(app, bus);
    if (args.size() == 2 && args[0] == QLatin1String("get")) {
        bool ok = false;
        // Only a non-number such as "three" is refused here. Any integer kind is passed on, and
        // the broker decides what it means.
        int kind = args[1].toInt(&ok);
        if (!ok)
            return Usage(stderr, 2);
        return Ask(bus, QStringLiteral("Get"), {kind});
    }
    if (args.size() == 1 && args[0] == QLatin1String("login-number"))
        return Ask(bus, QStringLiteral("LoginNumber"), {});
    if (args.size() == 1 && args[0] == QLatin1String("list"))
        return Ask(bus, QStringLiteral("Helpers"), {});
    return Usage(stderr, 2);
}
