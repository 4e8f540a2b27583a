/*
 * Keeps the process-wide registry of helper objects exported on the session bus and the stubs that
 * serve them. ExportHelper registers a CHelperStub with its generated adaptor at a fresh path and
 * calls AddRef once for each reference handed to a peer. A peer gives references back through the
 * stub's Release slot, or all at once by leaving the bus, which a shared service watcher reports.
 * When an object's last holder is gone, it is unregistered and its stub detached, so late calls
 * get an UnknownObject error.
 */
#include "com/HelperExports.h"

#include "com/ComTestSeams.h"
#include "com/DBusError.h"
#include "helper1adaptor.h"

#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QThread>
#include <map>
#include <memory>
#include <vector>

namespace platform::com {
namespace {

const char kHelperPathPrefix[] = "/org/pinewick/Helper/";

struct Export {
    IHelperProxy* helper;
    QString path;
    CHelperStub* stub;
    // Each count equals the AddRef calls made for that peer that Release has not yet matched. An
    // entry in the list has at least one holder, because it is withdrawn as soon as this map
    // empties.
    std::map<QString, int> holders; // references by peer
};

struct Exports {
    std::vector<std::unique_ptr<Export>> list;
    // The connection of the first export; every later export registers on it too, whatever
    // connection it passes.
    QDBusConnection connection{QString()};
    QDBusServiceWatcher* watcher = nullptr;
    // Numbers the paths and is never reset, so a withdrawn path is not reused.
    unsigned lastNumber = 0;
};

Exports& State() {
    static Exports exports;
    return exports;
}

Export* Find(IHelperProxy* helper) {
    for (auto& entry : State().list)
        if (entry->helper == helper)
            return entry.get();
    return nullptr;
}

bool HoldsAny(const QString& peer) {
    for (auto& entry : State().list)
        if (entry->holders.count(peer) != 0)
            return true;
    return false;
}

// Takes the object off the bus once nobody holds it. The stub may be running
// the call that got here, so it goes when the event loop next turns.
void Withdraw(Export* entry, bool deleteNow) {
    Exports& state = State();
    state.connection.unregisterObject(entry->path);
    entry->stub->Detach();
    if (deleteNow)
        delete entry->stub;
    else
        entry->stub->deleteLater();
    for (auto it = state.list.begin(); it != state.list.end(); ++it)
        if (it->get() == entry) {
            state.list.erase(it);
            break;
        }
}

void DropReferences(Export* entry, const QString& peer, int count) {
    // Copied first because Withdraw below destroys entry.
    IHelperProxy* helper = entry->helper;
    auto holder = entry->holders.find(peer);
    if (holder == entry->holders.end())
        return;
    // Clamped so a peer never gives back more references than it holds.
    count = std::min(count, holder->second);
    holder->second -= count;
    if (holder->second == 0)
        entry->holders.erase(holder);
    if (entry->holders.empty())
        Withdraw(entry, false);
    // The watcher follows only peers that hold something, so it stops watching this one once it
    // holds nothing anywhere.
    if (!HoldsAny(peer) && State().watcher != nullptr)
        State().watcher->removeWatchedService(peer);
    // Last, as the helper may go with its last reference.
    while (count-- > 0)
        helper->Release();
}

// A peer that leaves the bus gives back everything it held.
void PeerLeft(const QString& peer) {
    // Rescans from the start each time because DropReferences may erase the entry from the list
    // being scanned.
    for (;;) {
        Export* held = nullptr;
        for (auto& entry : State().list)
            if (entry->holders.count(peer) != 0)
                held = entry.get();
        if (held == nullptr)
            return;
        DropReferences(held, peer, held->holders[peer]);
    }
}

} // namespace

QString ExportHelper(const QDBusConnection& connection, IHelperProxy* helper, const QString& peer) {
    Exports& state = State();
    Export* entry = Find(helper);
    if (entry == nullptr) {
        if (state.watcher == nullptr) {
            state.connection = connection;
            state.watcher = new QDBusServiceWatcher(QString(), connection,
                                                    QDBusServiceWatcher::WatchForUnregistration);
            QObject::connect(state.watcher, &QDBusServiceWatcher::serviceUnregistered, &PeerLeft);
        }
        auto created = std::make_unique<Export>();
        created->helper = helper;
        // For example /org/pinewick/Helper/1 for the first helper exported and
        // /org/pinewick/Helper/2 for the next.
        created->path = QLatin1String(kHelperPathPrefix) + QString::number(++state.lastNumber);
        created->stub = new CHelperStub(helper);
        // The adaptor is a child of the stub and is deleted with it. ExportAdaptors publishes its
        // Helper1 interface at the path.
        new Helper1Adaptor(created->stub);
        if (!state.connection.registerObject(created->path, created->stub,
                                             QDBusConnection::ExportAdaptors)) {
            // The unique_ptr frees the Export and no reference is taken, so an empty path means
            // nothing changed.
            delete created->stub;
            return QString();
        }
        entry = created.get();
        state.list.push_back(std::move(created));
    }
    if (!HoldsAny(peer))
        state.watcher->addWatchedService(peer);
    helper->AddRef();
    ++entry->holders[peer];
    return entry->path;
}

QString ExportedPath(IHelperProxy* helper) {
    Export* entry = Find(helper);
    return entry != nullptr ? entry->path : QString();
}

bool ReleaseHelper(IHelperProxy* helper, const QString& peer) {
    Export* entry = Find(helper);
    if (entry == nullptr || entry->holders.count(peer) == 0)
        return false;
    DropReferences(entry, peer, 1);
    return true;
}

void DisconnectExportedObjects() {
    Exports& state = State();
    while (!state.list.empty()) {
        Export* entry = state.list.back().get();
        // Holders are copied out because Withdraw destroys the entry. References are released only
        // once the object is off the bus and out of the list.
        std::vector<std::pair<QString, int>> holders(entry->holders.begin(), entry->holders.end());
        IHelperProxy* helper = entry->helper;
        Withdraw(entry, true);
        for (auto& [peer, count] : holders) {
            if (state.watcher != nullptr)
                state.watcher->removeWatchedService(peer);
            while (count-- > 0)
                helper->Release();
        }
    }
}

QDBusMessage WaitServingExports(const QDBusPendingCall& call) {
    while (!call.isFinished()) {
        // A snapshot of guarded pointers, because a served call such as Release can withdraw
        // exports and change the list while it is walked.
        std::vector<QPointer<QObject>> stubs;
        for (auto& entry : State().list)
            stubs.emplace_back(entry->stub);
        for (const QPointer<QObject>& stub : stubs)
            if (stub)
                QCoreApplication::sendPostedEvents(stub, QEvent::MetaCall);
        QThread::usleep(500);
    }
    return call.reply();
}

CHelperStub::CHelperStub(IHelperProxy* helper) : m_helper(helper) {}

bool CHelperStub::Gone() {
    if (m_helper != nullptr)
        return false;
    // The same error the bus gives for an unknown object path; once an error reply is sent, the
    // slot's return value is not.
    sendErrorReply(QDBusError::UnknownObject, QStringLiteral("the object is gone"));
    return true;
}

bool CHelperStub::Fail(HRESULT hr) {
    if (SUCCEEDED(hr))
        return false;
    sendErrorReply(DBusErrorName(hr), DBusErrorMessage(hr));
    return true;
}

QString CHelperStub::GetValue(int kind) {
    BSTR value = nullptr;
    if (Gone() || Fail(m_helper->GetValue(kind, &value)))
        return QString();
    QString text = QString::fromUtf16(value, SysStringLen(value));
    SysFreeString(value);
    return text;
}

int CHelperStub::GetLoginNumber() {
    LONG number = 0;
    if (Gone() || Fail(m_helper->GetLoginNumber(&number)))
        return 0;
    return number;
}

void CHelperStub::Reserved(int argument) {
    if (!Gone())
        Fail(m_helper->Reserved(argument));
}

void CHelperStub::Release() {
    // Only a peer that was handed the object holds a reference to give back.
    if (!Gone() && !ReleaseHelper(m_helper, message().service()))
        Fail(E_ACCESSDENIED);
}

} // namespace platform::com

// Copies the registry for tests: one record per exported path, with each peer's count.
std::vector<platform::test::ExportedObject> platform::test::ExportedObjects() {
    std::vector<ExportedObject> objects;
    for (auto& entry : com::State().list) {
        ExportedObject object{entry->path.toStdString(), {}};
        for (auto& [peer, count] : entry->holders)
            object.holders.emplace_back(peer.toStdString(), count);
        objects.push_back(std::move(object));
    }
    return objects;
}
