// Failing codes as D-Bus errors and back: a code travels as the error
// org.pinewick.Error.<NAME> whose message is the code in hexadecimal.
#pragma once

#include "com/Com.h"

#include <QDBusError>
#include <QString>

namespace platform::com {

QString DBusErrorName(HRESULT hr);
QString DBusErrorMessage(HRESULT hr);
// The code a failed call stands for: the code an org.pinewick.Error carries,
// or the nearest code for the bus's own errors (no answer in time, peer gone).
HRESULT HResultFromDBusError(const QDBusError& error);

} // namespace platform::com
