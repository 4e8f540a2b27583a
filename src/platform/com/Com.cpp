/*
 * Implements a subset of the COM runtime: GUID text conversion, initialisation counting, a
 * security call that succeeds once, object creation through the class table, running of runnable
 * objects, and length-prefixed string allocation. Initialisation is counted both per thread and
 * across the process. CoCreateInstance refuses threads that have not initialised. When the
 * process-wide count returns to zero, exported objects are disconnected.
 */
#include "com/Com.h"

#include "com/ClassTable.h"
#include "com/ComTestSeams.h"
#include "com/HelperExports.h"

#include <atomic>
#include <cstdlib>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IRunnableObject = {0x00000126, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// The per-thread count gates CoCreateInstance; the process-wide count decides when exports are
// disconnected.
thread_local int t_initCount = 0;
std::atomic<int> g_initCount{0};

std::atomic<int> g_securityCalls{0};
std::atomic<HRESULT> g_lastSecurityResult{S_OK};

int HexDigit(OLECHAR c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR lpsz, int cchMax) {
    // 38 characters are 2 braces, 32 hex digits and 4 dashes; cchMax must leave room for the
    // terminator, and the return value of 39 counts it.
    const int kLength = 38;
    if (lpsz == nullptr || cchMax <= kLength)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    // Data1 to Data3 are laid out high byte first, so the text reads each field in its numeric
    // order, while Data4 is copied byte for byte.
    BYTE bytes[16] = {
        BYTE(guid.Data1 >> 24), BYTE(guid.Data1 >> 16), BYTE(guid.Data1 >> 8), BYTE(guid.Data1),
        BYTE(guid.Data2 >> 8),  BYTE(guid.Data2),       BYTE(guid.Data3 >> 8),  BYTE(guid.Data3)};
    std::memcpy(bytes + 8, guid.Data4, 8);
    int out = 0;
    lpsz[out++] = '{';
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            lpsz[out++] = '-';
        lpsz[out++] = kHex[bytes[i] >> 4];
        lpsz[out++] = kHex[bytes[i] & 15];
    }
    lpsz[out++] = '}';
    lpsz[out++] = 0;
    return out;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) {
    if (lpsz == nullptr || pclsid == nullptr)
        return E_INVALIDARG;
    BYTE bytes[16];
    int in = 0;
    if (lpsz[in++] != '{')
        return CO_E_CLASSSTRING;
    for (int i = 0; i < 16; ++i) {
        if ((i == 4 || i == 6 || i == 8 || i == 10) && lpsz[in++] != '-')
            return CO_E_CLASSSTRING;
        int high = HexDigit(lpsz[in]);
        // The second digit is read only after the first is valid, so a terminator met early stops
        // the scan there.
        int low = high < 0 ? -1 : HexDigit(lpsz[in + 1]);
        if (low < 0)
            return CO_E_CLASSSTRING;
        bytes[i] = BYTE(high << 4 | low);
        in += 2;
    }
    // Anything after the closing brace makes the string invalid.
    if (lpsz[in] != '}' || lpsz[in + 1] != 0)
        return CO_E_CLASSSTRING;
    pclsid->Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    pclsid->Data2 = WORD(bytes[4] << 8 | bytes[5]);
    pclsid->Data3 = WORD(bytes[6] << 8 | bytes[7]);
    std::memcpy(pclsid->Data4, bytes + 8, 8);
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid) {
    HRESULT hr = CLSIDFromString(lpsz, piid);
    // Only the malformed-string error is remapped; other results pass through unchanged.
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

// Counts like the real call: the first initialisation of a thread gives S_OK,
// later ones S_FALSE; each must be balanced by CoUninitialize.
HRESULT CoInitialize(LPVOID) {
    ++g_initCount;
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    // An unbalanced call on a thread is ignored and leaves both counts alone.
    if (t_initCount == 0)
        return;
    --t_initCount;
    if (--g_initCount == 0)
        platform::com::DisconnectExportedObjects();
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                             DWORD, DWORD, void*, DWORD, void*) {
    // The first call gives S_OK and every later one RPC_E_TOO_LATE; the result is kept for the
    // test seams.
    HRESULT hr = g_securityCalls++ == 0 ? S_OK : RPC_E_TOO_LATE;
    g_lastSecurityResult = hr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // ppv is cleared before every check, so the caller sees null on each failure.
    if (t_initCount == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter != nullptr)
        return CLASS_E_NOAGGREGATION;
    const platform::com::ClassEntry* entry = platform::com::FindClass(rclsid, dwClsContext);
    if (entry == nullptr)
        return REGDB_E_CLASSNOTREG;
    return entry->create(riid, ppv);
}

HRESULT OleRun(LPUNKNOWN pUnknown) {
    if (pUnknown == nullptr)
        return E_INVALIDARG;
    IRunnableObject* runnable = nullptr;
    // An object without IRunnableObject counts as already running.
    if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))))
        return S_OK;
    HRESULT hr = runnable->Run(nullptr);
    runnable->Release();
    return hr;
}

int platform::test::SecurityCallCount() { return g_securityCalls; }
HRESULT platform::test::LastSecurityResult() { return g_lastSecurityResult; }

BSTR SysAllocStringLen(LPCWSTR text, UINT length) {
    if (length > 0x3FFFFFF0u)
        return nullptr;
    // The block holds a DWORD byte count, then the characters, then a terminator, and the caller
    // gets a pointer to the characters; for length 3 it is 4 + 8 bytes and the prefix holds 6.
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (length + 1) * sizeof(WCHAR)));
    if (block == nullptr)
        return nullptr;
    DWORD bytes = length * sizeof(WCHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<WCHAR*>(block + sizeof(DWORD));
    // Null text gives a zero-filled string of the requested length.
    if (text != nullptr)
        std::memcpy(chars, text, length * sizeof(WCHAR));
    else
        std::memset(chars, 0, length * sizeof(WCHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCWSTR text) {
    if (text == nullptr)
        return nullptr;
    UINT length = 0;
    // The length stops at the first terminator.
    while (text[length] != 0)
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    // The pointer is stepped back over the prefix to reach the block that malloc returned.
    if (text != nullptr)
        std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr)
        return 0;
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof bytes);
    // The byte count halves to characters, for example 6 to 3, and embedded zeros are counted.
    return bytes / sizeof(WCHAR);
}
