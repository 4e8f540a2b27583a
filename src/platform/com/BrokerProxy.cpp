#include "com/BrokerProxy.h"

#include "com/DBusError.h"
#include "com/HelperExports.h"
#include "helperbroker1interface.h"
#include "win/Windows.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <memory>
#include <new>

const CLSID CLSID_HelperBroker = {
    0xEC2F0A1F, 0x0392, 0x4204, {0xB3, 0x09, 0x99, 0x44, 0x97, 0xF9, 0x75, 0x81}};
const IID IID_IHelperBroker = {
    0xD673D756, 0x3056, 0x447E, {0x9D, 0xB3, 0x1B, 0x22, 0x1B, 0x1D, 0x5E, 0x83}};
const IID IID_IHelperProxy = {
    0x242D6964, 0x67DA, 0x40E0, {0x88, 0x69, 0x72, 0x04, 0x23, 0xC8, 0x60, 0x4D}};

namespace platform::com {
namespace {

const char kBrokerName[] = "org.pinewick.HelperBroker";
const char kBrokerPath[] = "/org/pinewick/HelperBroker";
const char kBrokerInterface[] = "org.pinewick.HelperBroker1";
// The user-interface thread waits for the broker. Getting connected (the
// broker started, its interface checked, the helper handed over) takes this
// long at most in all, and taking the helper back this long again.
const int kConnectBudgetMs = 5000;
const int kCallTimeoutMs = 3000;

QDBusMessage CallBus(const QDBusConnection& connection, const char* method,
                     const QVariantList& arguments, int timeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(method));
    call.setArguments(arguments);
    return connection.call(call, QDBus::Block, timeoutMs);
}

bool Succeeded(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
}

// Whether an introspection description gives its object the interface
// (an interface element right inside the root node).
bool DescribesInterface(const QString& xml, const QString& name) {
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement())
            --depth;
        if (!reader.isStartElement())
            continue;
        ++depth;
        if (depth == 2 && reader.name() == QLatin1String("interface") &&
            reader.attributes().value(QLatin1String("name")) == name)
            return true;
    }
    return false;
}

class CHelperBrokerProxy final : public IHelperBroker, public IRunnableObject {
public:
    CHelperBrokerProxy() : m_connection(QDBusConnection::sessionBus()), m_deadline(kConnectBudgetMs) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IHelperBroker*>(this);
        } else if (riid == IID_IRunnableObject) {
            *ppv = static_cast<IRunnableObject*>(this);
        } else if (riid == IID_IHelperBroker) {
            HRESULT hr = CheckBrokerInterface();
            if (FAILED(hr))
                return hr;
            *ppv = static_cast<IHelperBroker*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refCount); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG count = InterlockedDecrement(&m_refCount);
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID* pClsid) override {
        if (pClsid == nullptr)
            return E_INVALIDARG;
        *pClsid = CLSID_HelperBroker;
        return S_OK;
    }
    // Starts the broker if the bus has to, and binds this proxy to the
    // connection that owns the name now, as a proxy is bound to one server
    // process: a broker that ends takes its connection along.
    HRESULT STDMETHODCALLTYPE Run(LPVOID) override {
        if (m_broker)
            return S_OK;
        const QVariantList name{QLatin1String(kBrokerName)};
        QDBusMessage owned = CallBus(m_connection, "NameHasOwner", name, Remaining(m_deadline));
        if (!Succeeded(owned))
            return HResultFromDBusError(QDBusError(owned));
        if (!owned.arguments().value(0).toBool() &&
            !Succeeded(CallBus(m_connection, "StartServiceByName", {name[0], 0u}, Remaining(m_deadline))))
            return CO_E_SERVER_EXEC_FAILURE;
        QDBusMessage owner = CallBus(m_connection, "GetNameOwner", name, Remaining(m_deadline));
        if (!Succeeded(owner))
            return CO_E_SERVER_EXEC_FAILURE;
        m_broker = std::make_unique<OrgPinewickHelperBroker1Interface>(
            owner.arguments().value(0).toString(), QLatin1String(kBrokerPath), m_connection);
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE IsRunning() override { return m_broker ? TRUE : FALSE; }
    HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }

    // Methods that serve other programs; this side never calls them.
    HRESULT STDMETHODCALLTYPE Method4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Method14() override { return E_NOTIMPL; }

    // Hands the helper over: the broker's connection holds one reference
    // from here on. When the broker says no, the reference comes back at
    // once; when it does not answer in time it may still have the helper,
    // so the reference stays until it releases it or leaves the bus.
    HRESULT STDMETHODCALLTYPE Register(IHelperProxy* pHelper) override {
        if (pHelper == nullptr)
            return E_POINTER;
        HRESULT hr = Run(nullptr);
        if (FAILED(hr))
            return hr;
        QString path = ExportHelper(m_connection, pHelper, m_broker->service());
        if (path.isEmpty())
            return E_FAIL;
        m_handedOver[pHelper] = path;
        m_broker->setTimeout(Remaining(m_deadline));
        QDBusMessage reply = WaitServingExports(m_broker->Register(QDBusObjectPath(path)));
        if (Succeeded(reply))
            return S_OK;
        hr = HResultFromDBusError(QDBusError(reply));
        if (hr != RPC_E_TIMEOUT)
            ReleaseHelper(pHelper, m_broker->service());
        return hr;
    }

    // Takes back a helper handed to this broker, under the path it was
    // handed over with (the broker may have released it meanwhile).
    HRESULT STDMETHODCALLTYPE Revoke(IHelperProxy* pHelper) override {
        if (pHelper == nullptr)
            return E_POINTER;
        auto handed = m_handedOver.find(pHelper);
        if (handed == m_handedOver.end() || !m_broker)
            return E_INVALIDARG;
        QString path = handed->second;
        m_handedOver.erase(handed);
        m_broker->setTimeout(kCallTimeoutMs);
        QDBusMessage reply = WaitServingExports(m_broker->Revoke(QDBusObjectPath(path)));
        return Succeeded(reply) ? S_OK : HResultFromDBusError(QDBusError(reply));
    }

private:
    ~CHelperBrokerProxy() = default;

    // Whether the object at the broker's path implements the broker
    // interface, asked once. A broker that cannot describe itself is taken
    // at its word; its answer to Register tells the rest.
    HRESULT CheckBrokerInterface() {
        if (m_hasInterface)
            return S_OK;
        HRESULT hr = Run(nullptr);
        if (FAILED(hr))
            return hr;
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_broker->service(), QLatin1String(kBrokerPath),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        QDBusMessage reply =
            WaitServingExports(m_connection.asyncCall(call, Remaining(m_deadline)));
        if (Succeeded(reply)) {
            if (!DescribesInterface(reply.arguments().value(0).toString(),
                                    QLatin1String(kBrokerInterface)))
                return E_NOINTERFACE;
        } else {
            QDBusError error(reply);
            if (error.type() != QDBusError::UnknownMethod && error.type() != QDBusError::UnknownInterface)
                return HResultFromDBusError(error);
        }
        m_hasInterface = true;
        return S_OK;
    }

    LONG m_refCount = 1;
    QDBusConnection m_connection;
    QDeadlineTimer m_deadline; // for getting connected
    std::unique_ptr<OrgPinewickHelperBroker1Interface> m_broker;
    bool m_hasInterface = false;
    std::map<IHelperProxy*, QString> m_handedOver;
};

} // namespace

HRESULT CreateHelperBrokerProxy(REFIID riid, void** ppv) {
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected())
        return REGDB_E_CLASSNOTREG;
    const QVariantList name{QLatin1String(kBrokerName)};
    QDBusMessage owned = CallBus(connection, "NameHasOwner", name, kConnectBudgetMs);
    bool served = Succeeded(owned) && owned.arguments().value(0).toBool();
    if (!served) {
        QDBusMessage startable = CallBus(connection, "ListActivatableNames", {}, kConnectBudgetMs);
        served = Succeeded(startable) &&
                 startable.arguments().value(0).toStringList().contains(name[0].toString());
    }
    if (!served)
        return REGDB_E_CLASSNOTREG;
    auto* proxy = new (std::nothrow) CHelperBrokerProxy;
    if (proxy == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = proxy->QueryInterface(riid, ppv);
    proxy->Release();
    return hr;
}

} // namespace platform::com
