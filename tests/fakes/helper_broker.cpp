// A helper broker for the tests, written from the published contract alone:
// it owns org.pinewick.HelperBroker, answers Register(o) and Revoke(o) on
// /org/pinewick/HelperBroker, and logs one line per event on standard output:
//   register <sender> <path>
//   revoke <sender> <path>
//   release <sender> <path> ok|<error name>
//   callback <value or error name>          (--call-back)
//   after-release <value or error name>     (--release-then-call)
// Options: --keep (never release a revoked helper), --hang SECONDS (sleep in
// Register before answering), --hang-introspect SECONDS (sleep before
// describing itself), --refuse (answer Register with an error),
// --other-interface (serve some other interface at the broker's path),
// --call-back (ask the helper for kind 5 before answering Register),
// --release-then-call (on Revoke, send Release and GetValue(5) back to back).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <cstdio>
#include <thread>

namespace {

// Filled from the command line by main; every field starts off or zero, so a bare run registers,
// answers and releases with no delay.
struct Options {
    bool keep = false;
    bool callBack = false;
    bool releaseThenCall = false;
    int hangSeconds = 0;
    int hangIntrospectSeconds = 0;
    bool refuse = false;
    bool otherInterface = false;
};

// Each line is flushed at once so that a test reading this process's output sees every event as it
// happens.
void Log(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The call goes back to the sender's unique bus name at the helper's own object path, on the
// org.pinewick.Helper1 interface.
QDBusMessage HelperCall(const QDBusMessage& from, const QString& path, const QString& method,
                        const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(from.service(), path,
                                                       QStringLiteral("org.pinewick.Helper1"), method);
    call.setArguments(arguments);
    return call;
}

// Any message that is not a method reply, an error or an empty message, gives its error name; a
// reply gives its first argument as text, or "ok" when it carries none.
QString Outcome(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage)
        return reply.errorName();
    return reply.arguments().isEmpty() ? QStringLiteral("ok") : reply.arguments()[0].toString();
}

class Broker : public QDBusVirtualObject {
public:
    explicit Broker(const Options& options) : m_options(options) {}

    // The sleep runs before either description is built, so every introspection is delayed by the
    // same number of seconds.
    QString introspect(const QString&) const override {
        if (m_options.hangIntrospectSeconds > 0)
            std::this_thread::sleep_for(std::chrono::seconds(m_options.hangIntrospectSeconds));
        if (m_options.otherInterface)
            return QStringLiteral("<interface name=\"org.example.Other1\">"
                                  "<method name=\"Ping\"/></interface>");
        return QStringLiteral("<interface name=\"org.pinewick.HelperBroker1\">"
                              "<method name=\"Register\"><arg name=\"helper\" type=\"o\" direction=\"in\"/></method>"
                              "<method name=\"Revoke\"><arg name=\"helper\" type=\"o\" direction=\"in\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString method = message.member();
        // Taken before the method is checked; a message whose first argument is missing or not an
        // object path gives an empty path.
        const QString path = message.arguments().value(0).value<QDBusObjectPath>().path();
        // Returning false leaves the message unhandled, so with --other-interface even well-formed
        // Register and Revoke calls get no answer from this object.
        if (m_options.otherInterface || message.interface() != QLatin1String("org.pinewick.HelperBroker1") ||
            (method != QLatin1String("Register") && method != QLatin1String("Revoke")))
            return false;
        if (method == QLatin1String("Register")) {
            // The sleep comes before the log line, so "register" is printed only once the hang has
            // passed.
            if (m_options.hangSeconds > 0)
                std::this_thread::sleep_for(std::chrono::seconds(m_options.hangSeconds));
            Log(QStringLiteral("register %1 %2").arg(message.service(), path));
            // A blocking call with a five-second timeout, made before Register is answered: the
            // helper must serve GetValue while its own Register call is still waiting.
            if (m_options.callBack)
                Log(QStringLiteral("callback ") +
                    Outcome(connection.call(HelperCall(message, path, QStringLiteral("GetValue"), {5}),
                                            QDBus::Block, 5000)));
            // The refusal is sent in place of the success reply, after any callback; returning
            // true stops a second reply from being sent below.
            if (m_options.refuse) {
                connection.send(message.createErrorReply(QStringLiteral("org.pinewick.Error.E_ACCESSDENIED"),
                                                         QStringLiteral("0x80070005")));
                return true;
            }
        } else {
            Log(QStringLiteral("revoke %1 %2").arg(message.service(), path));
        }
        // Register and Revoke are both answered before any Release, so the revoking side always
        // has its reply before Release reaches the helper.
        connection.send(message.createReply());
        if (method == QLatin1String("Revoke") && !m_options.keep) {
            // Both calls are sent before either is awaited, so GetValue(5) reaches the helper
            // right behind Release; the release result is always logged first.
            QDBusPendingCall release = connection.asyncCall(HelperCall(message, path, QStringLiteral("Release")), 5000);
            QDBusPendingCall value = QDBusPendingCall::fromCompletedCall(QDBusMessage());
            if (m_options.releaseThenCall)
                value = connection.asyncCall(HelperCall(message, path, QStringLiteral("GetValue"), {5}), 5000);
            release.waitForFinished();
            Log(QStringLiteral("release %1 %2 %3").arg(message.service(), path, Outcome(release.reply())));
            if (m_options.releaseThenCall) {
                value.waitForFinished();
                Log(QStringLiteral("after-release ") + Outcome(value.reply()));
            }
        }
        return true;
    }

private:
    Options m_options;
};

} // namespace

// Unknown arguments are skipped; --hang or --hang-introspect as the last argument is ignored, and
// a value that is not a number reads as 0, meaning no sleep.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--keep"))
            options.keep = true;
        else if (args[i] == QLatin1String("--refuse"))
            options.refuse = true;
        else if (args[i] == QLatin1String("--other-interface"))
            options.otherInterface = true;
        else if (args[i] == QLatin1String("--call-back"))
            options.callBack = true;
        else if (args[i] == QLatin1String("--release-then-call"))
            options.releaseThenCall = true;
        else if (args[i] == QLatin1String("--hang") && i + 1 < args.size())
            options.hangSeconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--hang-introspect") && i + 1 < args.size())
            options.hangIntrospectSeconds = args[++i].toInt();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Broker broker(options);
    // The object is served before the name is taken, so anyone who sees the name appear can call
    // the broker's path straight away.
    if (!bus.registerVirtualObject(QStringLiteral("/org/pinewick/HelperBroker"), &broker) ||
        !bus.registerService(QStringLiteral("org.pinewick.HelperBroker"))) {
        std::fprintf(stderr, "helper_broker: cannot serve the broker\n");
        return 1;
    }
    Log(QStringLiteral("ready %1").arg(bus.baseService()));
    return app.exec();
}
