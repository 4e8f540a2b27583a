// The registry (WinReg.h) on hive files.
//
// A hive is UTF-8 text, one key per section and one value per line:
//
//   ; comment
//   [Software\Pinewick\Settings]
//   @="the default value"
//   "Server"="http://host:8080/\"x\"\\y"
//   "Interval"=dword:0000003c
//   "Blob"=hex(3):00,ff,10
//
// Section names are key paths (backslashes between names, [] for the root);
// a section also makes the keys above it. Keys and value names are compared
// without regard to ASCII case and kept with the case first used. A REG_SZ
// that is exactly text and its terminator is a quoted string (\\, \", \n, \r,
// \t and \xHH escaped); a four-byte REG_DWORD is dword:; everything else,
// REG_SZ data of another shape included, is hex(type): with its exact bytes.
// Reading never trusts the file: a hive over 4 MiB reads as empty, a line that
// does not parse is skipped (so is a last line without its line end, which
// was cut short), and the next change writes back what could be read, after
// keeping the damaged file as <hive>.bad.
//
// A change is made under an exclusive flock of <hive>.lock: the hive is read
// again, changed and replaced by rename, so readers need no lock and two
// writers lose nothing.
#include "win/Autostart.h"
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

constexpr size_t kHiveLimit = 4 << 20;
constexpr size_t kKeyNameLimit = 255;     // UTF-16 units in one key's name
constexpr size_t kValueNameLimit = 16383; // and in a value's
constexpr std::string_view kRunKey = "software\\microsoft\\windows\\currentversion\\run";
constexpr std::string_view kRunKeyShown = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// --- hives in memory -----------------------------------------------------------

struct Value {
    std::string name; // UTF-8, as first written
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string path;                    // as first written
    std::map<std::string, Value> values; // by folded name
};

struct Hive {
    std::map<std::string, Key> keys; // by folded path
    bool damaged = false;            // something in the file could not be read
};

std::string Fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool IsUnder(std::string_view path, std::string_view folded) {
    return path.size() > folded.size() && path.substr(0, folded.size()) == folded &&
           path[folded.size()] == '\\';
}

// Whether the hive holds the key (or a key below it); `shown` gets its path.
bool FindKey(const Hive& hive, const std::string& folded, std::string* shown = nullptr) {
    if (folded.empty()) {
        if (shown)
            shown->clear();
        return true;
    }
    auto it = hive.keys.find(folded);
    if (it == hive.keys.end()) {
        it = hive.keys.lower_bound(folded + '\\');
        if (it == hive.keys.end() || !IsUnder(it->first, folded))
            return false;
    }
    if (shown) // folding keeps lengths, so the start of a path below is this one's
        *shown = it->second.path.substr(0, folded.size());
    return true;
}

const Value* FindValue(const Hive& hive, const std::string& key, const std::string& name) {
    auto k = hive.keys.find(key);
    if (k == hive.keys.end())
        return nullptr;
    auto v = k->second.values.find(name);
    return v == k->second.values.end() ? nullptr : &v->second;
}

// --- text ------------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// 1 to `most` hex digits at the start of `text`, all of them consumed.
bool ReadHexNumber(std::string_view& text, size_t most, DWORD& number) {
    size_t n = 0;
    number = 0;
    while (n < text.size() && n < most + 1 && HexDigit(text[n]) >= 0)
        number = number * 16 + static_cast<DWORD>(HexDigit(text[n++]));
    if (n == 0 || n > most)
        return false;
    text.remove_prefix(n);
    return true;
}

// The UTF-16 length of valid UTF-8, or npos.
size_t NameLength(std::string_view utf8) {
    auto units = Utf16FromUtf8(utf8);
    return units ? units->size() : std::string_view::npos;
}

// Key names may hold anything but backslashes and control characters.
size_t KeyNameLength(std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7f)
            return std::string_view::npos;
    return NameLength(utf8);
}

// A key path from its names between backslashes (empty ones skipped).
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        size_t slash = path.find('\\');
        std::string_view name = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (name.empty())
            continue;
        if (KeyNameLength(name) > kKeyNameLimit)
            return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

std::string JoinKeyPath(std::string path, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        path += (path.empty() ? "" : "\\") + name;
    return path;
}

// --- the hive file's text ----------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", c);
                out += code;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// A quoted string at the start of `text` (consumed): valid UTF-8 without NUL.
bool ReadQuoted(std::string_view& text, std::string& out) {
    out.clear();
    if (text.empty() || text[0] != '"')
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out.find('\0') == std::string::npos && Utf16FromUtf8(out).has_value();
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
        case '"':
            out += text[i];
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
                return false;
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// The text of REG_SZ data that is exactly valid UTF-16 text and one terminator.
std::optional<std::string> PlainString(const std::string& data) {
    if (data.size() < 2 || data.size() % 2)
        return std::nullopt;
    std::u16string units(data.size() / 2, u'\0');
    std::memcpy(units.data(), data.data(), data.size());
    if (units.back() != 0)
        return std::nullopt;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return Utf8FromUtf16(units);
}

std::string DataOfString(std::string_view utf8) {
    std::u16string units = Utf16FromUtf8(utf8).value_or(std::u16string());
    units += u'\0';
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

void AppendValue(std::string& out, const Value& value) {
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (auto text = value.type == REG_SZ ? PlainString(value.data) : std::nullopt) {
        AppendQuoted(out, *text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(value.data.data());
        char dword[16];
        std::snprintf(dword, sizeof dword, "dword:%08x",
                      static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24));
        out += dword;
    } else {
        char head[24];
        std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(value.type));
        out += head;
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < value.data.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(value.data[i]);
            if (i)
                out += ',';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    out += '\n';
}

bool ParseValue(std::string_view line, Value& value) {
    if (!line.empty() && line[0] == '@') {
        value.name.clear();
        line.remove_prefix(1);
    } else if (!ReadQuoted(line, value.name) || NameLength(value.name) > kValueNameLimit) {
        return false;
    }
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    if (line.empty() || line[0] != '=')
        return false;
    line.remove_prefix(1);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    if (!line.empty() && line[0] == '"') {
        std::string text;
        if (!ReadQuoted(line, text) || !line.empty())
            return false;
        value.type = REG_SZ;
        value.data = DataOfString(text);
        return true;
    }
    if (line.substr(0, 6) == "dword:") {
        line.remove_prefix(6);
        DWORD d;
        if (line.size() != 8 || !ReadHexNumber(line, 8, d) || !line.empty())
            return false;
        value.type = REG_DWORD;
        value.data = {static_cast<char>(d), static_cast<char>(d >> 8), static_cast<char>(d >> 16),
                      static_cast<char>(d >> 24)};
        return true;
    }
    if (line.substr(0, 4) != "hex(")
        return false;
    line.remove_prefix(4);
    if (!ReadHexNumber(line, 8, value.type) || line.substr(0, 2) != "):")
        return false;
    line.remove_prefix(2);
    value.data.clear();
    while (!line.empty()) {
        if (!value.data.empty()) {
            if (line[0] != ',')
                return false;
            line.remove_prefix(1);
        }
        if (line.size() < 2 || HexDigit(line[0]) < 0 || HexDigit(line[1]) < 0)
            return false;
        value.data += static_cast<char>(HexDigit(line[0]) * 16 + HexDigit(line[1]));
        line.remove_prefix(2);
    }
    return true;
}

Hive ParseHive(std::string_view text) {
    Hive hive;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Key* key = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) { // cut short
            hive.damaged = true;
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            key = nullptr;
            auto names = line.back() == ']' && line.size() >= 2
                             ? SplitKeyPath(line.substr(1, line.size() - 2))
                             : std::nullopt;
            if (!names) {
                hive.damaged = true;
                continue;
            }
            std::string path = JoinKeyPath("", *names);
            auto [it, added] = hive.keys.try_emplace(Fold(path));
            if (added)
                it->second.path = path;
            key = &it->second;
            continue;
        }
        Value value;
        if (key == nullptr || !ParseValue(line, value)) {
            hive.damaged = true;
            continue;
        }
        std::string folded = Fold(value.name);
        key->values[folded] = std::move(value);
    }
    return hive;
}

std::string HiveText(const Hive& hive) {
    std::string out = "; Pinewick registry hive\n";
    for (const auto& [folded, key] : hive.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values)
            AppendValue(out, value);
    }
    return out;
}

// --- hive files --------------------------------------------------------------------

// 0 with the hive (empty when there is no file or it is too large), or the
// errno that kept it from being read.
int LoadHive(const std::string& path, Hive& hive) {
    hive = Hive{};
    if (path.empty())
        return 0;
    std::string bytes;
    int err = ReadBoundedFile(path, kHiveLimit, bytes);
    if (err == EFBIG)
        hive.damaged = true;
    if (err == ENOENT || err == EFBIG)
        return 0;
    if (err)
        return err;
    hive = ParseHive(bytes);
    return 0;
}

// Where one root's values are: the persisted hives read in order, the one
// changes go to, and the session's hive of volatile keys.
struct Scope {
    std::vector<std::string> reads;
    std::string write;
    bool shared = false; // the machine hive: 0644 in 0755 folders
    std::string machine; // for an ordinary user's HKEY_LOCAL_MACHINE: the machine hive
    std::string volatileHive;
};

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
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir)
        return pw.pw_dir;
    return "/";
}

std::string ConfigHome() {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    return config.empty() ? HomeFolder() + "/.config" : config;
}

std::string SystemConfigFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs ? dirs : "";
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view dir = list.substr(0, colon);
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
        if (!dir.empty() && dir[0] == '/')
            return std::string(dir);
    }
    return "/etc/xdg";
}

// The folder of the session's volatile keys. The fallback in /tmp is used only
// when it is a folder of this user's that no one else may write.
std::string VolatileFolder() {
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
    std::vector<std::unique_ptr<Hive>> loaded;
    std::vector<const Hive*> persisted;
    const Hive* volatileKeys = nullptr;
};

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
    return folded == kRunKey || IsUnder(kRunKey, folded) || folded.empty();
}

enum class State { Missing, Persisted, Volatile };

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

void SetAsideDamaged(const std::string& path) {
    const std::string kept = path + ".bad";
    ::unlink(kept.c_str());
    ::link(path.c_str(), kept.c_str());
}

// Applies one change to the hive at `path` under its lock. The change
// returns an error, or ERROR_SUCCESS with `changed` set when the hive must
// be written.
DWORD Mutate(const std::string& path, bool shared,
             const std::function<DWORD(Hive&, bool& changed)>& change) {
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    const mode_t fileMode = shared ? 0644 : 0600;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (DWORD rc = MakeFolders(path.substr(0, slash), shared ? 0755 : 0700))
            return rc;
    const std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode);
    if (lock < 0) {
        int err = errno;
        lock = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (lock < 0)
            return AfxErrorFromErrno(err);
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); } // closing lets go of the lock
    } unlock{lock};
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR)
            return AfxErrorFromErrno(errno);
    Hive hive;
    if (int err = LoadHive(path, hive))
        return AfxErrorFromErrno(err); // never replace what could not be read
    bool changed = false;
    if (DWORD rc = change(hive, changed); rc != ERROR_SUCCESS || !changed)
        return rc;
    std::string text = HiveText(hive);
    if (text.size() > kHiveLimit)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (hive.damaged)
        SetAsideDamaged(path);
    return WriteFileAtomically(path, text, fileMode);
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

HKEY AddHandle(const OpenKey& key) {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    uintptr_t id = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(id, key);
    return reinterpret_cast<HKEY>(id);
}

std::optional<std::vector<std::string>> SubKeyNames(LPCWSTR subKey) {
    if (subKey == nullptr)
        return std::vector<std::string>();
    auto utf8 = Utf8FromUtf16(subKey);
    if (!utf8)
        return std::nullopt;
    return SplitKeyPath(*utf8);
}

std::optional<std::string> ValueName(LPCWSTR name) {
    if (name == nullptr)
        return std::string();
    auto utf8 = Utf8FromUtf16(name);
    if (!utf8 || utf8->find('\0') != std::string::npos ||
        std::char_traits<char16_t>::length(name) > kValueNameLimit)
        return std::nullopt;
    return utf8;
}

bool IsRunValue(const OpenKey& key, const std::string& name) {
    return !key.isVolatile && !name.empty() && Fold(key.path) == kRunKey;
}

RunFolders RunFoldersOf(Root root) {
    const std::string own = ConfigHome() + "/autostart";
    if (root == Root::User)
        return {own, "", true};
    if (geteuid() == 0)
        return {SystemConfigFolder() + "/autostart", "", false};
    return {own, SystemConfigFolder() + "/autostart", true};
}

LSTATUS Status(DWORD code) { return static_cast<LSTATUS>(code); }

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
    if (names->empty()) { // the key itself again
        key->access = access;
        *result = AddHandle(*key);
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    if (create && !(key->access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    const std::string folded = Fold(JoinKeyPath(key->path, *names));
    const Scope scope = ScopeOf(key->root);
    OpenKey opened{key->root, "", false, access};
    {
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
    const std::string& target = makeVolatile ? scope.volatileHive : scope.write;
    bool created = false;
    DWORD rc = Mutate(target, scope.shared && !makeVolatile, [&](Hive& hive, bool& changed) {
        Hives hives = Gather(scope, target, &hive);
        std::string path = key->path, folded = Fold(path);
        State state = StateOf(hives, folded, &path);
        if (state == State::Missing)
            return static_cast<DWORD>(ERROR_KEY_DELETED);
        for (const std::string& name : *names) {
            folded += (folded.empty() ? "" : "\\") + Fold(name);
            std::string below;
            State next = StateOf(hives, folded, &below);
            created = next == State::Missing;
            if (created) {
                if (state == State::Volatile && !makeVolatile)
                    return static_cast<DWORD>(ERROR_CHILD_MUST_BE_VOLATILE);
                below = path + (path.empty() ? "" : "\\") + name;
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

// --- shared helpers ------------------------------------------------------------------

std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool lenient) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!lenient)
                return std::nullopt;
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view text, bool lenient) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool valid = n != 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            valid = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        valid = valid && c >= kLeast[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid) {
            if (!lenient)
                return std::nullopt;
            c = 0xFFFD;
            n = 1;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

DWORD MakeFolders(const std::string& folder, mode_t mode) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const std::string prefix = folder.substr(0, i);
        if (::mkdir(prefix.c_str(), mode) == 0)
            ::chmod(prefix.c_str(), mode); // whatever the umask
        else if (errno != EEXIST)
            return AfxErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

DWORD WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return AfxErrorFromErrno(errno);
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (size_t done = 0; err == 0 && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return AfxErrorFromErrno(err);
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

int ReadBoundedFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    // Without blocking: a FIFO put in a file's place must not hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    int err = ::fstat(fd, &st) != 0                     ? errno
              : S_ISDIR(st.st_mode)                     ? EISDIR
              : !S_ISREG(st.st_mode)                    ? EINVAL
              : static_cast<size_t>(st.st_size) > limit ? EFBIG
                                                        : 0;
    char buffer[65536];
    while (err == 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        if (bytes.size() + static_cast<size_t>(n) > limit)
            err = EFBIG; // it grew since
        else
            bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err)
        bytes.clear();
    return err;
}

} // namespace platform::registry

using namespace platform::registry;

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
        auto [k, addedKey] = hive.keys.try_emplace(folded);
        if (addedKey)
            k->second.path = key->path;
        auto [v, addedValue] = k->second.values.try_emplace(foldedName, Value{*name, dwType, data});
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
        std::vector<const Hive*> search = hives.persisted;
        if (key->isVolatile)
            search = {hives.volatileKeys};
        const Value* value = nullptr;
        for (size_t i = 0; i < search.size() && value == nullptr; ++i)
            value = FindValue(*search[i], folded, foldedName);
        if (value == nullptr)
            return StateOf(hives, folded) == State::Missing ? ERROR_KEY_DELETED
                                                            : ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
    }
    if (lpType)
        *lpType = type;
    const DWORD size = static_cast<DWORD>(data.size());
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
        const Hive* own = key->isVolatile ? hives.volatileKeys : hives.persisted.front();
        if (FindValue(*own, folded, foldedName) == nullptr) {
            if (!key->isVolatile && !scope.machine.empty() &&
                FindValue(*hives.persisted.back(), folded, foldedName) != nullptr)
                return ERROR_ACCESS_DENIED;
            return StateOf(hives, folded) == State::Missing ? ERROR_KEY_DELETED
                                                            : ERROR_FILE_NOT_FOUND;
        }
    }
    return Status(Mutate(target, scope.shared && !key->isVolatile, [&](Hive& hive, bool& changed) {
        auto k = hive.keys.find(folded);
        if (k == hive.keys.end() || k->second.values.erase(foldedName) == 0)
            return static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
        changed = true;
        return static_cast<DWORD>(ERROR_SUCCESS);
    }));
}

void platform::test::SetRegistryFault(DWORD faults, DWORD error) {
    g_faultError = error;
    g_faults = faults;
}

LSTATUS RegFlushKey(HKEY hKey) { return Resolve(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

LSTATUS RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    return g_handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                              : ERROR_INVALID_HANDLE;
}
