// COM basics the program calls. There is no COM on this platform; the calls
// keep their contracts for the thread's apartment.
#pragma once

#include "win/WinTypes.h"

#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106)

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
