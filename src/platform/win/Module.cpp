// Resource modules: the executable's own tables and language libraries
// opened with dlopen.
#include "win/Resources.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <dlfcn.h>

// A module handle: the dlopen handle (null for the executable) and the tables the library exports,
// null when it exports none.
struct HINSTANCE__ {
    void* library;
    const AFX_RESOURCE_MODULE* tables;
};

namespace {

// The executable's handle is one static object, so FreeLibrary can recognise and refuse it.
HINSTANCE exeInstance() {
    static HINSTANCE__ instance{nullptr, &AfxExeResourceModule()};
    return &instance;
}

// Set by AfxSetResourceHandle; null means the executable.
HINSTANCE g_resourceHandle = nullptr;

template <typename T, typename Get>
const T* findIn(const AFX_RESOURCE_MODULE* tables, UINT id, Get get) {
    if (tables == nullptr)
        return nullptr;
    auto [items, count] = get(*tables);
    for (int i = 0; i < count; ++i)
        if (items[i].id == id)
            return &items[i];
    return nullptr;
}

// The current module first, then the executable's own tables.
template <typename T, typename Get> const T* find(UINT id, Get get) {
    // With no resource module set, both lookups search the executable's tables.
    const T* found = findIn<T>(AfxResourceTablesOf(AfxGetResourceHandle()), id, get);
    return found ? found : findIn<T>(&AfxExeResourceModule(), id, get);
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    std::string path = AfxToUtf8(fileName);
    // Symbols are resolved now, so a broken library fails here, and kept local, so one library's
    // symbols are not used for libraries opened later.
    void* library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto proc =
        reinterpret_cast<AFX_RESOURCE_MODULE_PROC>(dlsym(library, AFX_RESOURCE_MODULE_EXPORT));
    // A library without the export still yields a handle, whose lookups then find nothing and fall
    // back to the executable.
    return new HINSTANCE__{library, proc ? proc() : nullptr};
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr || module == exeInstance())
        return FALSE;
    // Clearing the current module before closing it keeps later lookups off the freed tables; they
    // go back to the executable's.
    if (g_resourceHandle == module)
        g_resourceHandle = nullptr;
    dlclose(module->library);
    delete module;
    return TRUE;
}

HINSTANCE AfxGetInstanceHandle() { return exeInstance(); }
HINSTANCE AfxGetResourceHandle() { return g_resourceHandle ? g_resourceHandle : exeInstance(); }
void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

const AFX_RESOURCE_MODULE* AfxResourceTablesOf(HINSTANCE module) {
    return module ? module->tables : nullptr;
}

// Like the finders below, this takes the first entry with the number in the current module, else
// in the executable.
LPCWSTR AfxFindString(UINT id) {
    const AFX_STRING_ENTRY* entry = find<AFX_STRING_ENTRY>(
        id, [](const AFX_RESOURCE_MODULE& m) { return std::pair(m.strings, m.stringCount); });
    return entry ? entry->text : nullptr;
}

const AFX_DLGTEMPLATE* AfxFindDialog(UINT id) {
    return find<AFX_DLGTEMPLATE>(
        id, [](const AFX_RESOURCE_MODULE& m) { return std::pair(m.dialogs, m.dialogCount); });
}

const AFX_MENUTEMPLATE* AfxFindMenu(UINT id) {
    return find<AFX_MENUTEMPLATE>(
        id, [](const AFX_RESOURCE_MODULE& m) { return std::pair(m.menus, m.menuCount); });
}

const AFX_ACCELTABLE* AfxFindAccelerators(UINT id) {
    return find<AFX_ACCELTABLE>(id, [](const AFX_RESOURCE_MODULE& m) {
        return std::pair(m.accelerators, m.acceleratorCount);
    });
}

const AFX_ICONRES* AfxFindIcon(UINT id) {
    return find<AFX_ICONRES>(
        id, [](const AFX_RESOURCE_MODULE& m) { return std::pair(m.icons, m.iconCount); });
}
