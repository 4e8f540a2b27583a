/*
 * Provides the COM module's registration steps: registering and revoking class objects does
 * nothing and reports S_FALSE, while registering and unregistering the server touch only the type
 * library, and only when the flag asks for it. Both server paths load the library through one
 * shared helper, which also returns the path the library was found at. Registration then records
 * that path and its folder. Unregistration instead reads the library's identity from its
 * attributes. Each path releases the library before returning the result.
 */
#include "com/AtlModule.h"

#include "com/TypeLib.h"
#include "win/Windows.h"

#include <string>

namespace {

// The module's type library: first the executable itself (which carries
// none), then the file beside it with the same base name and .tlb.
HRESULT LoadModuleTypeLib(std::u16string* path, ITypeLib** library) {
    WCHAR module[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, module, MAX_PATH) == 0)
        return E_UNEXPECTED;
    *path = module;
    if (SUCCEEDED(LoadTypeLib(path->c_str(), library)))
        return S_OK;
    // The extension is cut only when the last dot follows the last slash, so "/opt/prog.exe"
    // becomes "/opt/prog.tlb" while "/opt/app.d/prog" becomes "/opt/app.d/prog.tlb".
    size_t slash = path->rfind(u'/');
    size_t dot = path->rfind(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        path->erase(dot);
    *path += u".tlb";
    return LoadTypeLib(path->c_str(), library);
}

} // namespace

HRESULT CAtlMfcModule::RegisterClassObjects(DWORD, DWORD) { return S_FALSE; }

HRESULT CAtlMfcModule::RevokeClassObjects() { return S_FALSE; }

HRESULT CAtlMfcModule::RegisterServer(BOOL bRegTypeLib, const CLSID*) {
    if (!bRegTypeLib)
        return S_OK;
    std::u16string path;
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(&path, &library);
    if (FAILED(hr))
        return hr;
    // When the path has no slash, rfind yields npos and substr keeps the whole path as the folder.
    std::u16string folder = path.substr(0, path.rfind(u'/'));
    hr = RegisterTypeLib(library, path.c_str(), folder.c_str());
    library->Release();
    return hr;
}

HRESULT CAtlMfcModule::UnregisterServer(BOOL bUnRegTypeLib, const CLSID*) {
    if (!bUnRegTypeLib)
        return S_OK;
    std::u16string path;
    ITypeLib* library = nullptr;
    HRESULT hr = LoadModuleTypeLib(&path, &library);
    if (FAILED(hr))
        return hr;
    TLIBATTR* attr = nullptr;
    hr = library->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        // Unregistering goes by the library's guid, version, locale and kind rather than its path,
        // so the attributes must be read first and released before the library itself.
        hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                               attr->syskind);
        library->ReleaseTLibAttr(attr);
    }
    library->Release();
    return hr;
}
