#include "com/Com.h"

namespace {
thread_local int t_initCount = 0;
}

// Counts like the real call: the first initialisation of a thread gives S_OK,
// later ones S_FALSE; each must be balanced by CoUninitialize.
HRESULT CoInitialize(LPVOID) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
    if (t_initCount > 0)
        --t_initCount;
}
