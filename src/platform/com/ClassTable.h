// The classes CoCreateInstance knows: in-process classes made by a function
// of the layer, and local-server classes reached over the session bus.
#pragma once

#include "com/Com.h"

namespace platform::com {

using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

struct ClassEntry {
    const CLSID* clsid;
    DWORD context; // CLSCTX_INPROC_SERVER or CLSCTX_LOCAL_SERVER
    CreateFunction create;
};

// The entry for the class in one of the contexts asked; null when none.
const ClassEntry* FindClass(REFCLSID clsid, DWORD context);

} // namespace platform::com
