// Internal to the registry (Registry.cpp, Autostart.cpp): hives in memory and
// in their files, one change at a time under a lock, and the file and text
// helpers both sides share.
#pragma once

#include "win/WinReg.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::registry {

constexpr size_t kHiveLimit = 4 << 20;    // bytes of a hive file
constexpr size_t kKeyNameLimit = 255;     // UTF-16 units in one key's name
constexpr size_t kValueNameLimit = 16383; // and in a value's name

// --- hives in memory ----------------------------------------------------------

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

// Names and paths compare folded: ASCII letters in lower case.
std::string Fold(std::string_view text);
// Whether the folded path lies below the folded key.
bool IsUnder(std::string_view path, std::string_view folded);
// Whether the hive holds the key (or a key below it); `shown` gets its path.
bool FindKey(const Hive& hive, const std::string& folded, std::string* shown = nullptr);
const Value* FindValue(const Hive& hive, const std::string& key, const std::string& name);

// A key path from its names between backslashes (empty ones skipped), or
// nothing when a name is too long or holds a control character.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);
std::string JoinKeyPath(std::string path, const std::vector<std::string>& names);

// --- hive files ---------------------------------------------------------------

// 0 with the hive (empty when there is no file or it is too large), or the
// errno that kept it from being read.
int LoadHive(const std::string& path, Hive& hive);
// Applies one change to the hive at `path` under its lock (a shared hive is
// 0644 in 0755 folders, others 0600 in 0700). The change returns an error, or
// ERROR_SUCCESS with `changed` set when the hive must be written.
DWORD Mutate(const std::string& path, bool shared,
             const std::function<DWORD(Hive&, bool& changed)>& change);

// --- files --------------------------------------------------------------------
// Creates the folder and the missing folders above it with the mode.
DWORD MakeFolders(const std::string& folder, mode_t mode);
// Replaces the file in one step: a temporary file in the same folder is
// written, synced and renamed over it, and the folder synced.
DWORD WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);
// The whole of a regular file of at most `limit` bytes: 0, or an errno
// (EFBIG for a larger file, ENOENT when there is none).
int ReadBoundedFile(const std::string& path, size_t limit, std::string& bytes);

// --- text ---------------------------------------------------------------------
// Strict conversions fail on unpaired surrogates and on malformed UTF-8;
// lenient ones put U+FFFD in their place.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool lenient = false);
std::optional<std::u16string> Utf16FromUtf8(std::string_view text, bool lenient = false);

} // namespace platform::registry
