// Whether the program may load code and read files from its own folder.
// Another user who can change that folder (or a file in it) could replace a
// language library and run code as everyone who starts the program, or, for
// an autostart entry root wrote, as every user of the machine.
#pragma once

#include <optional>
#include <string>

namespace platform {

// What makes a folder untrustworthy: which file or folder, and why.
struct TrustProblem {
    enum Kind { OtherOwner, GroupWritable, WorldWritable, Unreadable } kind;
    std::string path;
    unsigned owner = 0; // OtherOwner: the owner's user id
    int error = 0;      // Unreadable: the errno
    // Said in Chinese or in English.
    std::string Describe(bool chinese) const;
};

// What makes the folder untrustworthy, or nothing when it is trusted: the
// folder and every entry in it (a symbolic link judged by its target and the
// target's folder) must belong to root or to the effective user and be
// writable by no one else (no group or other write permission).
std::optional<TrustProblem> FolderTrustProblem(const std::string& folder);

// The same for the folder of the running executable, asked once.
std::optional<TrustProblem> ProgramFolderTrustProblem();

} // namespace platform
