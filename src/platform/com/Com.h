// COM basics the program calls: interface identifiers, IUnknown and
// IDispatch, BSTR strings and the apartment of the user-interface thread.
#pragma once

#include "win/WinTypes.h"

#include <cstring>

#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFF)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3)
#define CO_E_SERVER_EXEC_FAILURE static_cast<HRESULT>(0x80080005)
#define RPC_E_SERVERFAULT static_cast<HRESULT>(0x80010105)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106)
#define RPC_E_DISCONNECTED static_cast<HRESULT>(0x80010108)
#define RPC_E_TOO_LATE static_cast<HRESULT>(0x80010119)
#define RPC_E_TIMEOUT static_cast<HRESULT>(0x8001011F)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef const GUID& REFGUID;
typedef GUID CLSID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline BOOL IsEqualGUID(REFIID a, REFIID b) { return a == b; }
#define IsEqualIID IsEqualGUID

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;

protected:
    ~IUnknown() = default; // objects go away through Release
};
typedef IUnknown* LPUNKNOWN;

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef LONG DISPID;
typedef DWORD LCID;
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

// A scriptable object: type information and calls by name (late binding).
struct IDispatch : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) = 0;
    STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                             DISPID* rgDispId) = 0;
    STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                      UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

// BSTR: UTF-16 text preceded by its length in bytes, ending in a NUL; the
// pointer points at the text. Null stands for the empty string.
typedef WCHAR* BSTR;
BSTR SysAllocString(LPCWSTR text);
BSTR SysAllocStringLen(LPCWSTR text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
// StringFromGUID2 returns the characters written with the terminator (39),
// or 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax);
// Reads the text form back (either case); CO_E_CLASSSTRING when malformed.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid);

// The apartment of the calling thread. The last CoUninitialize of the
// process disconnects every object handed to other programs.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

enum CLSCTX : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
    CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER,
};
enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1 };

// Process security. Other programs reach this one over the user's session
// bus, which admits the same user only; the levels are recorded as asked.
#define RPC_C_AUTHN_LEVEL_DEFAULT 0
#define RPC_C_AUTHN_LEVEL_NONE 1
#define RPC_C_IMP_LEVEL_DEFAULT 0
#define RPC_C_IMP_LEVEL_ANONYMOUS 1
#define RPC_C_IMP_LEVEL_IDENTIFY 2
#define EOAC_NONE 0
typedef void* PSECURITY_DESCRIPTOR;
struct SOLE_AUTHENTICATION_SERVICE;
// The first call of the process sets the security; every later call gives
// RPC_E_TOO_LATE.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc,
                             SOLE_AUTHENTICATION_SERVICE* asAuthSvc, void* pReserved1,
                             DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);

// Creates an object of a class: in-process classes come from the layer's
// class table, local-server classes are services on the session bus.
// REGDB_E_CLASSNOTREG when nobody serves the class in the contexts asked.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);

extern const IID IID_IRunnableObject;
// An object that can be started, as a local server is.
struct IRunnableObject : IUnknown {
    STDMETHOD(GetRunningClass)(CLSID* pClsid) = 0;
    STDMETHOD(Run)(LPVOID pBindContext) = 0;
    STDMETHOD_(BOOL, IsRunning)() = 0;
    STDMETHOD(LockRunning)(BOOL fLock, BOOL fLastUnlockCloses) = 0;
    STDMETHOD(SetContainedObject)(BOOL fContained) = 0;
};
// Puts an object into the running state; objects that are always running
// succeed at once.
HRESULT OleRun(LPUNKNOWN pUnknown);
