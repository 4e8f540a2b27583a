// The COM module of an MFC program: the classes it serves to other programs
// and its type library, found beside the executable (same base name, .tlb).
#pragma once

#include "com/Com.h"

class CAtlMfcModule {
public:
    CAtlMfcModule() = default;
    virtual ~CAtlMfcModule() = default;

    // Offers the module's classes to other programs. This module serves none,
    // so there is nothing to offer and the call succeeds (S_FALSE).
    HRESULT RegisterClassObjects(DWORD dwClsContext, DWORD dwFlags);
    HRESULT RevokeClassObjects();
    // Registers the module's classes (none) and, when asked, its type library;
    // without a type library the load error is the result.
    HRESULT RegisterServer(BOOL bRegTypeLib = FALSE, const CLSID* pCLSID = nullptr);
    HRESULT UnregisterServer(BOOL bUnRegTypeLib, const CLSID* pCLSID = nullptr);
};
