/*
 * Keeps a list of helper objects that clients register over D-Bus and forwards value requests to
 * the most recently registered one. Register records the caller's bus name and the helper's path
 * and watches that name. Revoke removes a matching entry and asks that helper to Release. When a
 * watched name leaves the bus, Forget drops its entries without calling them. Get and LoginNumber
 * answer later with the newest helper's reply, and ReleaseAll releases what remains, newest first.
 * Each event is printed as a line on standard output.
 */
#include "Broker.h"

#include "helper1interface.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTextStream>
#include <cstdio>

namespace {

// Timeout for every call to a helper, both Release and forwarded requests.
const int kCallTimeoutMs = 5000;

// Flushing after each line lets a process reading this output see each event at once.
void Say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

Broker::Broker(const QDBusConnection& connection)
    : m_connection(connection),
      m_watcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration) {
    connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &Broker::Forget);
}

void Broker::Register(const QDBusObjectPath& helper) {
    // A helper is identified by the caller's bus name plus its path. The same pair registered
    // twice makes two entries.
    Helper entry{message().service(), helper.path()};
    m_watcher.addWatchedService(entry.service);
    m_helpers.push_back(entry);
    Say(QStringLiteral("registered %1 %2").arg(entry.service, entry.path));
}

void Broker::Revoke(const QDBusObjectPath& helper) {
    const QString service = message().service();
    for (int i = 0; i < m_helpers.size(); ++i) {
        if (m_helpers[i].service == service && m_helpers[i].path == helper.path()) {
            Helper entry = m_helpers.takeAt(i);
            Say(QStringLiteral("revoked %1 %2").arg(entry.service, entry.path));
            // The client waits for this answer; the release follows it.
            ReleaseHelper(entry, false);
            return;
        }
    }
    // No entry from this caller with this path, so the caller gets E_INVALIDARG. A client cannot
    // revoke another client's helper this way.
    sendErrorReply(QStringLiteral("org.pinewick.Error.E_INVALIDARG"), QStringLiteral("0x80070057"));
}

void Broker::ReleaseHelper(const Helper& helper, bool wait) {
    OrgPinewickHelper1Interface proxy(helper.service, helper.path, m_connection);
    proxy.setTimeout(kCallTimeoutMs);
    QDBusPendingReply<> reply = proxy.Release();
    // Revoke passes false so the broker does not block while its client waits. "released" is then
    // printed before the helper has answered.
    if (wait)
        reply.waitForFinished();
    Say(QStringLiteral("released %1 %2").arg(helper.service, helper.path));
}

void Broker::ReleaseAll() {
    // takeLast releases the newest helper first.
    while (!m_helpers.isEmpty())
        ReleaseHelper(m_helpers.takeLast(), true);
}

void Broker::Forget(const QString& service) {
    m_watcher.removeWatchedService(service);
    // The loop walks backwards so removeAt does not skip the entry after a removed one; every
    // entry of the service goes.
    for (int i = m_helpers.size() - 1; i >= 0; --i)
        if (m_helpers[i].service == service) {
            Say(QStringLiteral("gone %1 %2").arg(service, m_helpers[i].path));
            m_helpers.removeAt(i);
        }
}

// On an empty list this sends an error to the current caller and returns null. The pointer is
// valid only until the list next changes.
const Broker::Helper* Broker::Newest() {
    if (m_helpers.isEmpty()) {
        sendErrorReply(QStringLiteral("org.pinewick.ReferenceBroker.Error.NoHelper"),
                       QStringLiteral("no client has registered a helper"));
        return nullptr;
    }
    return &m_helpers.last();
}

// Asks the newest helper and answers our caller when its answer comes, so the
// broker keeps serving the client (Register, Revoke) meanwhile.
void Broker::AskHelper(const QString& method, const QVariantList& arguments) {
    const Helper* helper = Newest();
    if (helper == nullptr)
        return;
    // The reply is now sent from the lambda below, not from the method's return value.
    setDelayedReply(true);
    QDBusMessage question = QDBusMessage::createMethodCall(
        helper->service, helper->path, QStringLiteral("org.pinewick.Helper1"), method);
    question.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(question, kCallTimeoutMs), this);
    // The incoming message is copied here because message() is valid only during this call, and
    // the lambda needs it to answer later.
    const QDBusMessage asker = message();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asker](QDBusPendingCallWatcher* done) {
        QDBusMessage answer = done->reply();
        // The helper's reply arguments become ours. An error or timeout reaches the caller with
        // its own error name and text.
        m_connection.send(answer.type() == QDBusMessage::ReplyMessage
                              ? asker.createReply(answer.arguments())
                              : asker.createErrorReply(answer.errorName(), answer.errorMessage()));
        done->deleteLater();
    });
}

QString Broker::Get(int kind) {
    AskHelper(QStringLiteral("GetValue"), {kind});
    // This value is never the answer: AskHelper has either sent an error or set up a delayed
    // reply.
    return QString();
}

int Broker::LoginNumber() {
    AskHelper(QStringLiteral("GetLoginNumber"), {});
    return 0;
}

// One "service path" line per helper, oldest first.
QStringList Broker::Helpers() {
    QStringList lines;
    for (const Helper& helper : m_helpers)
        lines << helper.service + QLatin1Char(' ') + helper.path;
    return lines;
}
