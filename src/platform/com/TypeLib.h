// Type libraries. Here a type library is the D-Bus introspection description
// of the interfaces a program offers to others, each interface marked with
// the library it belongs to:
//   <annotation name="org.pinewick.TypeLibrary" value="{GUID} 1.0"/>
// Registering one installs each interface's description in the D-Bus
// interfaces folder, where tools and other programs look for them (the user's
// $XDG_DATA_HOME/dbus-1/interfaces, or /usr/local/share/dbus-1/interfaces for
// root); removing it deletes them there.
#pragma once

#include "com/Com.h"

#define TYPE_E_REGISTRYACCESS static_cast<HRESULT>(0x8002801C)
#define TYPE_E_CANTLOADLIBRARY static_cast<HRESULT>(0x80029C4A)

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

extern const IID IID_ITypeLib;

struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() = 0;
    STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) = 0;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) = 0;
};

// TYPE_E_CANTLOADLIBRARY when the file is missing or holds no description
// of a library.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// TYPE_E_REGISTRYACCESS when no description of the library is installed.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);
