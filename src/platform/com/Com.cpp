#include "com/Com.h"

#include <cstdlib>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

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

BSTR SysAllocStringLen(LPCWSTR text, UINT length) {
    if (length > 0x3FFFFFF0u)
        return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (length + 1) * sizeof(WCHAR)));
    if (block == nullptr)
        return nullptr;
    DWORD bytes = length * sizeof(WCHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<WCHAR*>(block + sizeof(DWORD));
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
    while (text[length] != 0)
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text != nullptr)
        std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr)
        return 0;
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof bytes);
    return bytes / sizeof(WCHAR);
}
