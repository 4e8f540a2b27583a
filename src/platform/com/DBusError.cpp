/*
 * Converts failing HRESULT codes to D-Bus errors and back. DBusErrorName and DBusErrorMessage
 * build the pair a stub sends. HResultFromDBusError reads an incoming error back: first the exact
 * code in the message, then the name, then the bus's own error type.
 */
#include "com/DBusError.h"

namespace platform::com {
namespace {

const char kErrorPrefix[] = "org.pinewick.Error.";

struct NamedCode {
    HRESULT hr;
    const char* name;
};
// Codes that get a readable name. Any other code is named by its hexadecimal digits, so this table
// changes only the name, never the code that travels.
const NamedCode kNames[] = {
    {E_FAIL, "E_FAIL"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
    {RPC_E_TIMEOUT, "RPC_E_TIMEOUT"},
    {RPC_E_SERVERFAULT, "RPC_E_SERVERFAULT"},
};

} // namespace

QString DBusErrorName(HRESULT hr) {
    for (const NamedCode& entry : kNames)
        if (entry.hr == hr)
            return QLatin1String(kErrorPrefix) + QLatin1String(entry.name);
    // A code not in the table, such as REGDB_E_CLASSNOTREG, is named
    // org.pinewick.Error.HRESULT_80040154; rightJustified keeps eight digits when the leading ones
    // are zero.
    return QLatin1String(kErrorPrefix) + QLatin1String("HRESULT_") +
           QString::number(static_cast<quint32>(hr), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString DBusErrorMessage(HRESULT hr) {
    return QLatin1String("0x") +
           QString::number(static_cast<quint32>(hr), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

HRESULT HResultFromDBusError(const QDBusError& error) {
    const QString name = error.name();
    if (name.startsWith(QLatin1String(kErrorPrefix))) {
        bool ok = false;
        QString message = error.message().trimmed();
        quint32 code = message.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                           ? message.mid(2).toUInt(&ok, 16)
                           : 0;
        // Only a value with the top bit set, that is a failing code, is taken from the message. A
        // missing or unparsable message, or one such as 0x00000000, falls through to the name
        // lookup.
        if (ok && static_cast<HRESULT>(code) < 0)
            return static_cast<HRESULT>(code);
        for (const NamedCode& entry : kNames)
            if (name.mid(sizeof kErrorPrefix - 1) == QLatin1String(entry.name))
                return entry.hr;
        return E_FAIL;
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return RPC_E_DISCONNECTED;
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return RPC_E_TIMEOUT;
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return RPC_E_DISCONNECTED;
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return E_NOINTERFACE;
    case QDBusError::AccessDenied:
        return E_ACCESSDENIED;
    case QDBusError::InvalidArgs:
    case QDBusError::InvalidSignature:
        return E_INVALIDARG;
    case QDBusError::NoMemory:
        return E_OUTOFMEMORY;
    default:
        return RPC_E_SERVERFAULT;
    }
}

} // namespace platform::com
