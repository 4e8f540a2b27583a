// The helper broker as a local server: the session-bus service
// org.pinewick.HelperBroker, reached through a proxy object that turns the
// broker interface's calls into calls on the bus.
#pragma once

#include "com/HelperBroker.h"

namespace platform::com {

// CoCreateInstance's way to the broker: a proxy, when the broker's name has
// an owner or the bus can start one; REGDB_E_CLASSNOTREG otherwise.
HRESULT CreateHelperBrokerProxy(REFIID riid, void** ppv);

} // namespace platform::com
