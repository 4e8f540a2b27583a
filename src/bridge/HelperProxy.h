// The interface of the helper object as the helper broker binds to it. Its
// identifier and slot order come from the broker's interface description.
#pragma once

#include "com/HelperBroker.h"
