// The registry (WinReg.h): handles, the places each root reads and writes
// (Hive.h keeps the files), volatile keys in the session's runtime folder,
// an ordinary user's machine-wide changes in their own store, and the Run
// keys as autostart entries (Autostart.h).
#include "win/Autostart.h"
#include "win/Hive.h"
#include "win/PosixError.h"
#include "win/TestSeams.h"
#include "win/WinReg.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

namespace {

// The folded spelling, compared with Fold results. The shown spelling has the same length, so a
// prefix of it gives the shown form of any folded ancestor.
constexpr std::string_view kRunKey = "software\\microsoft\\windows\\currentversion\\run";
constexpr std::string_view kRunKeyShown = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Where one root's values are: the persisted hives read in order, the one
// changes go to, and the session's hive of volatile keys.
struct Scope {
    // Searched in this order; the first hive holding a key decides.
    std::vector<std::string> reads;
    std::string write;
    bool shared = false; // the machine hive: 0644 in 0755 folders
    // Empty except for an ordinary user's HKEY_LOCAL_MACHINE; RegDeleteValueW uses it to refuse
    // deleting a value that only the machine hive holds.
    std::string machine; // for an ordinary user's HKEY_LOCAL_MACHINE: the machine hive
    // Empty when VolatileFolder found no folder it could use.
    std::string volatileHive;
};

// An unset or relative value yields "", so callers fall back to their defaults.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty())
        return home;
    struct passwd pw, *found = nullptr;
    char buffer[4096];
    // The reentrant lookup of the home folder in the password database, used only when HOME is
    // unusable; "/" is the last resort.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir)
        return pw.pw_dir;
    return "/";
}

std::string ConfigHome() {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    return config.empty() ? HomeFolder() + "/.config" : config;
}

// Takes the first absolute entry of XDG_CONFIG_DIRS, skipping empty and relative ones:
// "rel::/opt/xdg:/etc/xdg" gives "/opt/xdg". With none, it uses /etc/xdg.
std::string SystemConfigFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs ? dirs : "";
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view dir = list.substr(0, colon);
        // With no colon left, the whole rest is dropped and the loop ends.
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
        if (!dir.empty() && dir[0] == '/')
            return std::string(dir);
    }
    return "/etc/xdg";
}

// The folder of the session's volatile keys. The fallback in /tmp is used only
// when it is a folder of this user's that no one else may write.
std::string VolatileFolder() {
    // An absolute override is taken as it is, without the ownership checks below.
    std::string chosen = AbsoluteEnv("PINEWICK_REGISTRY_VOLATILE");
    if (!chosen.empty())
        return chosen;
    std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime + "/pinewick/registry";
    std::string base = "/tmp/pinewick-" + std::to_string(geteuid());
    ::mkdir(base.c_str(), 0700);
    struct stat st;
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0)
        return "";
    return base + "/registry";
}

enum class Root { User, Machine };

// The user root reads and writes one hive. Root running as uid 0 edits the machine hive directly.
// An ordinary user's machine root writes its own machine.reg and reads it before the machine hive,
// so their changes shadow machine-wide ones. The environment is read on each call.
Scope ScopeOf(Root root) {
    Scope scope;
    const std::string own = ConfigHome() + "/pinewick/registry";
    const char* user = std::getenv("PINEWICK_REGISTRY_USER");
    const char* machine = std::getenv("PINEWICK_REGISTRY_MACHINE");
    const std::string machineHive =
        machine && *machine ? machine : "/var/lib/pinewick/registry/machine.reg";
    if (root == Root::User) {
        scope.write = user && *user ? user : own + "/user.reg";
        scope.reads = {scope.write};
    } else if (geteuid() == 0) {
        scope.write = machineHive;
        scope.reads = {machineHive};
        scope.shared = true;
    } else {
        scope.write = own + "/machine.reg";
        scope.reads = {scope.write, machineHive};
        scope.machine = machineHive;
    }
    std::string folder = VolatileFolder();
    if (!folder.empty())
        scope.volatileHive = folder + (root == Root::User ? "/user.reg" : "/machine.reg");
    return scope;
}

// The hives of a scope as read now, with the one a change holds locked in
// its place.
struct Hives {
    // `loaded` owns the hives read now; `persisted` and `volatileKeys` point into it, or at the
    // locked hive.
    std::vector<std::unique_ptr<Hive>> loaded;
    std::vector<const Hive*> persisted;
    const Hive* volatileKeys = nullptr;
};

// Inside a mutation the locked hive stands in for its file, so the lookups see the mutation's own
// unsaved edits rather than a stale copy on disk.
Hives Gather(const Scope& scope, const std::string& lockedPath = {}, const Hive* locked = nullptr) {
    Hives hives;
    auto load = [&](const std::string& path) -> const Hive* {
        if (locked && path == lockedPath)
            return locked;
        hives.loaded.push_back(std::make_unique<Hive>());
        LoadHive(path, *hives.loaded.back());
        return hives.loaded.back().get();
    };
    for (const std::string& path : scope.reads)
        hives.persisted.push_back(load(path));
    hives.volatileKeys = load(scope.volatileHive);
    return hives;
}

bool IsRunKeyOrAbove(const std::string& folded) {
    // The hive root (empty path) and the Run key count as present whatever the hives hold, as do
    // the paths IsUnder relates to the Run key.
    return folded == kRunKey || IsUnder(kRunKey, folded) || folded.empty();
}

enum class State { Missing, Persisted, Volatile };

// Persisted hives are tried before volatile keys, so a key found in both counts as persisted.
// `shown` receives the stored spelling. For example, "software\\microsoft" found nowhere gives the
// 18-character prefix "Software\\Microsoft".
State StateOf(const Hives& hives, const std::string& folded, std::string* shown = nullptr) {
    for (const Hive* hive : hives.persisted)
        if (FindKey(*hive, folded, shown))
            return State::Persisted;
    if (IsRunKeyOrAbove(folded)) { // the Run keys are always there
        if (shown)
            *shown = std::string(kRunKeyShown.substr(0, folded.size()));
        return State::Persisted;
    }
    if (FindKey(*hives.volatileKeys, folded, shown))
        return State::Volatile;
    return State::Missing;
}

// --- handles ---------------------------------------------------------------------

struct OpenKey {
    Root root;
    std::string path; // as shown in the hive
    bool isVolatile = false;
    REGSAM access = KEY_ALL_ACCESS;
};

std::mutex g_handlesMutex;
std::map<uintptr_t, OpenKey> g_handles;
uintptr_t g_nextHandle = 0x10000; // multiples of four: never a predefined key

// The two predefined roots resolve to their root with an empty path and full access, without the
// table. Others are copied out under the lock, so a concurrent close cannot change a call already
// under way.
std::optional<OpenKey> Resolve(HKEY handle) {
    if (handle == HKEY_CURRENT_USER)
        return OpenKey{Root::User, ""};
    if (handle == HKEY_LOCAL_MACHINE)
        return OpenKey{Root::Machine, ""};
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end())
        return std::nullopt;
    return it->second;
}

// Ids are never reused: the counter only grows, and closing removes the entry alone.
HKEY AddHandle(const OpenKey& key) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(id, key);
    return reinterpret_cast<HKEY>(id);
}

// A null subkey means the key itself (an empty list). Text that is not valid UTF-16 gives nullopt,
// which callers report as ERROR_BADKEY.
std::optional<std::vector<std::string>> SubKeyNames(LPCWSTR subKey) {
    if (subKey == nullptr)
        return std::vector<std::string>();
    auto utf8 = Utf8FromUtf16(subKey);
    if (!utf8)
        return std::nullopt;
    return SplitKeyPath(*utf8);
}

// A null name is the key's default value (""). Names longer than kValueNameLimit UTF-16 units are
// rejected.
std::optional<std::string> ValueName(LPCWSTR name) {
    if (name == nullptr)
        return std::string();
    auto utf8 = Utf8FromUtf16(name);
    if (!utf8 || utf8->find('\0') != std::string::npos ||
        std::char_traits<char16_t>::length(name) > kValueNameLimit)
        return std::nullopt;
    return utf8;
}

// Only named values held directly in the persisted Run key are autostart entries; its default
// value and volatile keys stay in the hive.
bool IsRunValue(const OpenKey& key, const std::string& name) {
    return !key.isVolatile && !name.empty() && Fold(key.path) == kRunKey;
}

// The user root uses the user's own autostart folder and root uses the system one. An ordinary
// user's machine root gets their own folder with the system folder second.
RunFolders RunFoldersOf(Root root) {
    const std::string own = ConfigHome() + "/autostart";
    if (root == Root::User)
        return {own, "", true};
    if (geteuid() == 0)
        return {SystemConfigFolder() + "/autostart", "", false};
    return {own, SystemConfigFolder() + "/autostart", true};
}

LSTATUS Status(DWORD code) { return static_cast<LSTATUS>(code); }

// Fault injection for tests: a bit mask of failing calls and the error they fail with.
std::atomic<DWORD> g_faults{0}, g_faultError{ERROR_SUCCESS};

// The error a test asked the call to fail with, or ERROR_SUCCESS.
DWORD Fault(DWORD fault) { return g_faults & fault ? g_faultError.load() : ERROR_SUCCESS; }

LSTATUS OpenOrCreate(HKEY hKey, LPCWSTR subKey, bool create, DWORD options, REGSAM access,
                     PHKEY result, LPDWORD disposition) {
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (DWORD fault = Fault(platform::test::kRegistryFaultOpen))
        return Status(fault);
    auto key = Resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    auto names = SubKeyNames(subKey);
    if (!names)
        return ERROR_BADKEY;
    // An empty subkey gives a new handle to the same key with the newly asked access. It never
    // reads the hives, even when asked to create.
    if (names->empty()) { // the key itself again
        key->access = access;
        *result = AddHandle(*key);
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    // Creating needs KEY_CREATE_SUB_KEY on the parent handle; plain opening checks no access.
    if (create && !(key->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    const std::string folded = Fold(JoinKeyPath(key->path, *names));
    const Scope scope = ScopeOf(key->root);
    OpenKey opened{key->root, "", false, access};
    {
        // A first pass without any lock answers opens, and creates of keys already there.
        Hives hives = Gather(scope);
        State state = StateOf(hives, folded, &opened.path);
        if (state != State::Missing || !create) {
            if (state == State::Missing)
                return ERROR_FILE_NOT_FOUND;
            opened.isVolatile = state == State::Volatile;
            *result = AddHandle(opened);
            if (disposition)
                *disposition = REG_OPENED_EXISTING_KEY;
            return ERROR_SUCCESS;
        }
    }
    // Made under the lock of the hive that gets the new keys, walking down
    // from the handle's key: keys that are there are opened, missing ones made.
    const bool makeVolatile = options & REG_OPTION_VOLATILE;
    // A volatile request puts every missing key in the session's hive; otherwise they go to the
    // scope's write hive, locked as shared only for the machine hive.
    const std::string& target = makeVolatile ? scope.volatileHive : scope.write;
    bool created = false;
    DWORD rc = Mutate(target, scope.shared && !makeVolatile, [&](Hive& hive, bool& changed) {
        // Read again under the lock, since the key may have been made, or its parent deleted,
        // after the first pass.
        Hives hives = Gather(scope, target, &hive);
        std::string path = key->path, folded = Fold(path);
        State state = StateOf(hives, folded, &path);
        if (state == State::Missing)
            return static_cast<DWORD>(ERROR_KEY_DELETED);
        // Example: a handle on "Software" with names {"A","B"}, where A exists and B does not.
        // "software\\a" is found and its stored spelling kept; "software\\a\\b" is then made with
        // the caller's spelling "Software\\A\\B". `created` holds only the last step's outcome.
        for (const std::string& name : *names) {
            folded += (folded.empty() ? "" : "\\") + Fold(name);
            std::string below;
            State next = StateOf(hives, folded, &below);
            created = next == State::Missing;
            if (created) {
                // A persisted key may not go under a volatile one, though a volatile key may go
                // under a persisted one.
                if (state == State::Volatile && !makeVolatile)
                    return static_cast<DWORD>(ERROR_CHILD_MUST_BE_VOLATILE);
                below = path + (path.empty() ? "" : "\\") + name;
                // try_emplace keeps an entry already in this hive and only sets its shown path.
                hive.keys.try_emplace(folded).first->second.path = below;
                changed = true;
                next = makeVolatile ? State::Volatile : State::Persisted;
            }
            path = below;
            state = next;
        }
        opened.path = path;
        opened.isVolatile = state == State::Volatile;
        return static_cast<DWORD>(ERROR_SUCCESS);
    });
    if (rc != ERROR_SUCCESS)
        return Status(rc);
    *result = AddHandle(opened);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

} // namespace

} // namespace platform::registry

using namespace platform::registry;

// Creates a persisted key with full access on the new handle.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, phkResult, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
    return OpenOrCreate(hKey, lpSubKey, true, dwOptions, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenOrCreate(hKey, lpSubKey, false, 0, samDesired, phkResult, nullptr);
}

// The checks run in this order: fault, handle, access, name, data, size. A null lpData with cbData
// 0 stores an empty value.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
    if (DWORD fault = Fault(platform::test::kRegistryFaultWrite))
        return Status(fault);
    auto key = Resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    auto name = ValueName(lpValueName);
    if (!name || (lpData == nullptr && cbData != 0))
        return ERROR_INVALID_PARAMETER;
    if (cbData > kHiveLimit)
        return ERROR_NOT_ENOUGH_MEMORY;
    const std::string data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    // Named values of the Run key become autostart entries and must be REG_SZ.
    if (IsRunValue(*key, *name)) // the desktop runs commands, not data
        return dwType == REG_SZ ? SetRunValue(RunFoldersOf(key->root), *name, data)
                                : ERROR_INVALID_PARAMETER;
    const Scope scope = ScopeOf(key->root);
    const std::string& target = key->isVolatile ? scope.volatileHive : scope.write;
    const std::string folded = Fold(key->path), foldedName = Fold(*name);
    return Status(Mutate(target, scope.shared && !key->isVolatile, [&](Hive& hive, bool& changed) {
        Hives hives = Gather(scope, target, &hive);
        if (StateOf(hives, folded) == State::Missing)
            return static_cast<DWORD>(ERROR_KEY_DELETED);
        // The key may be held only by another hive that is read, such as the machine hive or the
        // Run key's implied ancestors. It is then added here with its shown spelling.
        auto [k, addedKey] = hive.keys.try_emplace(folded);
        if (addedKey)
            k->second.path = key->path;
        auto [v, addedValue] = k->second.values.try_emplace(foldedName, Value{*name, dwType, data});
        // `changed` stays false only when the key and the value already held exactly this type and
        // data.
        if (!addedValue && v->second.type == dwType && v->second.data == data)
            changed = addedKey;
        else
            changed = true;
        v->second.type = dwType;
        v->second.data = data;
        return static_cast<DWORD>(ERROR_SUCCESS);
    }));
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
    // Data without a size is invalid; a size without data asks only for the size.
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    auto key = Resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    auto name = ValueName(lpValueName);
    if (!name)
        return ERROR_INVALID_PARAMETER;
    DWORD type = REG_SZ;
    std::string data;
    if (IsRunValue(*key, *name)) {
        if (LSTATUS rc = QueryRunValue(RunFoldersOf(key->root), *name, data))
            return rc;
    } else {
        const std::string folded = Fold(key->path), foldedName = Fold(*name);
        Hives hives = Gather(ScopeOf(key->root));
        // A volatile key is searched only in the volatile hive. A persisted one is searched in
        // read order, where the first value found wins.
        std::vector<const Hive*> search = hives.persisted;
        if (key->isVolatile)
            search = {hives.volatileKeys};
        const Value* value = nullptr;
        for (size_t i = 0; i < search.size() && value == nullptr; ++i)
            value = FindValue(*search[i], folded, foldedName);
        // A key that is gone gives ERROR_KEY_DELETED; a missing value in a present key gives
        // ERROR_FILE_NOT_FOUND.
        if (value == nullptr)
            return StateOf(hives, folded) == State::Missing ? ERROR_KEY_DELETED
                                                            : ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
    }
    if (lpType)
        *lpType = type;
    const DWORD size = static_cast<DWORD>(data.size());
    // When the buffer is too small, the needed size is reported and nothing is copied, though the
    // type is already set. For example, a 10-byte value with a 4-byte buffer sets *lpcbData to 10
    // and returns ERROR_MORE_DATA.
    if (lpData != nullptr && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData != nullptr)
        std::memcpy(lpData, data.data(), size);
    if (lpcbData)
        *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    if (DWORD fault = Fault(platform::test::kRegistryFaultDelete))
        return Status(fault);
    auto key = Resolve(hKey);
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    auto name = ValueName(lpValueName);
    if (!name)
        return ERROR_INVALID_PARAMETER;
    if (IsRunValue(*key, *name))
        return DeleteRunValue(RunFoldersOf(key->root), *name);
    const Scope scope = ScopeOf(key->root);
    const std::string& target = key->isVolatile ? scope.volatileHive : scope.write;
    const std::string folded = Fold(key->path), foldedName = Fold(*name);
    {
        // Most deletions of what is not there need no lock: only the hive
        // changes go to can lose the value, and a machine-wide one is
        // beyond an ordinary user.
        Hives hives = Gather(scope);
        // In every scope the first read hive is the write hive, so `front()` is the hive this call
        // would change.
        const Hive* own = key->isVolatile ? hives.volatileKeys : hives.persisted.front();
        if (FindValue(*own, folded, foldedName) == nullptr) {
            // Here `back()` is the machine hive. A value found only there cannot be deleted by an
            // ordinary user.
            if (!key->isVolatile && !scope.machine.empty() &&
                FindValue(*hives.persisted.back(), folded, foldedName) != nullptr)
                return ERROR_ACCESS_DENIED;
            return StateOf(hives, folded) == State::Missing ? ERROR_KEY_DELETED
                                                            : ERROR_FILE_NOT_FOUND;
        }
    }
    // Checked again under the lock, because the value may have gone since the first look.
    return Status(Mutate(target, scope.shared && !key->isVolatile, [&](Hive& hive, bool& changed) {
        auto k = hive.keys.find(folded);
        if (k == hive.keys.end() || k->second.values.erase(foldedName) == 0)
            return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
        changed = true;
        return static_cast<DWORD>(ERROR_SUCCESS);
    }));
}

void platform::test::SetRegistryFault(DWORD faults, DWORD error) {
    // The error is stored before the mask, so a call that sees the new mask also reads its error.
    g_faultError = error;
    g_faults = faults;
}

// Only checks that the handle is valid.
LSTATUS RegFlushKey(HKEY hKey) { return Resolve(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

LSTATUS RegCloseKey(HKEY hKey) {
    // The predefined roots are not in the table, so closing them always succeeds. Closing any
    // other handle a second time gives ERROR_INVALID_HANDLE.
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    return g_handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                              : ERROR_INVALID_HANDLE;
}
