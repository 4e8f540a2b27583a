// Internal to the registry (Registry.cpp, Autostart.cpp): the Run keys as XDG
// autostart entries.
#pragma once

#include "win/Hive.h"
#include "win/WinReg.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::registry {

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

// Command lines, in UTF-8: Windows quoting (the program's name and the
// arguments alike with the backslash and quote rules of arguments, since a
// name here may hold a quote) and Desktop Entry Exec quoting
// (before the key file's own escaping of the value).
std::vector<std::string> SplitWindowsCommandLine(std::string_view line);
std::string JoinWindowsCommandLine(const std::vector<std::string>& args);
std::string ExecFromArguments(const std::vector<std::string>& args);
std::vector<std::string> ArgumentsFromExec(std::string_view exec);

} // namespace platform::registry
