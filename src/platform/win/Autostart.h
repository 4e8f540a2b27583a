// Internal to the registry (Registry.cpp, Autostart.cpp): the Run keys as XDG
// autostart entries, and the file and text helpers both sides share.
#pragma once

#include "win/WinReg.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::registry {

// --- files (Registry.cpp) ---------------------------------------------------
// Creates the folder and the missing folders above it with the mode.
DWORD MakeFolders(const std::string& folder, mode_t mode);
// Replaces the file in one step: a temporary file in the same folder is
// written, synced and renamed over it, and the folder synced.
DWORD WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);
// The whole of a regular file of at most `limit` bytes: 0, or an errno
// (EFBIG for a larger file, ENOENT when there is none).
int ReadBoundedFile(const std::string& path, size_t limit, std::string& bytes);

// --- text (Registry.cpp) ----------------------------------------------------
// Strict conversions fail on unpaired surrogates and on malformed UTF-8;
// lenient ones put U+FFFD in their place.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool lenient = false);
std::optional<std::u16string> Utf16FromUtf8(std::string_view text, bool lenient = false);

// --- Run keys (Autostart.cpp) -----------------------------------------------
// Where a Run key's entries are: `own` is read first and is where entries are
// written and removed; `fallback` (the system's folder, for an ordinary
// user's HKEY_LOCAL_MACHINE) is read after it, and a value found only there
// is removed by an entry in `own` that hides it.
struct RunFolders {
    std::string own;
    std::string fallback;
    bool ownerOnly = true; // folders 0700 and files 0600, else 0755 and 0644
};

// The named value's data (REG_SZ, UTF-16 with its terminator as written).
LSTATUS QueryRunValue(const RunFolders& folders, const std::string& name, std::string& data);
LSTATUS SetRunValue(const RunFolders& folders, const std::string& name, const std::string& data);
LSTATUS DeleteRunValue(const RunFolders& folders, const std::string& name);

// Command lines, in UTF-8: Windows quoting (the program's name, then
// arguments with backslash and quote rules) and Desktop Entry Exec quoting
// (before the key file's own escaping of the value).
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);
std::string JoinWindowsCommandLine(const std::vector<std::string>& args);
std::string ExecFromArguments(const std::vector<std::string>& args);
std::vector<std::string> ArgumentsFromExec(std::string_view exec);

} // namespace platform::registry
