// Internal to the platform layer: the per-user copies of files in the
// program's folder.
//
// Installed for every user, the program's folder belongs to root, yet the
// program keeps its settings beside itself. Where this user cannot write a
// file there, the file lives in a folder of the user's own instead
// ($XDG_CONFIG_HOME/pinewick, owner-only): reads look at the user's copy
// first and then beside the executable (so an administrator can ship
// defaults there), writes go to the user's copy, which starts as a copy of
// the shipped file when one is opened for changing. A folder the user can
// write, as a portable folder is, keeps every file where it is.
#pragma once

#include <string>

namespace platform {

// The file to read for `path`: the user's copy where one exists.
std::string UserFileForReading(const std::string& path);

// The file to write for `path`: the user's copy where one exists or where
// the file beside the executable cannot be written (its folder made when
// `makeFolder`); otherwise `path` itself.
std::string UserFileForWriting(const std::string& path, bool makeFolder = true);

// The folder of the per-user copies ($XDG_CONFIG_HOME/pinewick, else
// ~/.config/pinewick).
std::string UserFilesFolder();

} // namespace platform
