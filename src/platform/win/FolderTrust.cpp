/*
 * Decides whether a folder can be trusted by checking the folder and then each of its entries with
 * lstat or stat, stopping at the first owner or write-permission problem it finds. Judge applies
 * the ownership and permission rules to one stat result. JudgeEntry extends those rules through a
 * symbolic link to its resolved target and that target's folder. ProgramFolderTrustProblem
 * resolves the executable through /proc/self/exe and keeps its answer for the life of the process.
 */
#include "win/FolderTrust.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Ownership is checked first, then world write before group write, so a file that is both group-
// and world-writable reports WorldWritable.
std::optional<TrustProblem> Judge(const std::string& path, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return TrustProblem{TrustProblem::OtherOwner, path, st.st_uid};
    if (st.st_mode & S_IWOTH)
        return TrustProblem{TrustProblem::WorldWritable, path};
    if (st.st_mode & S_IWGRP)
        return TrustProblem{TrustProblem::GroupWritable, path};
    return std::nullopt;
}

TrustProblem Unreadable(const std::string& path) {
    // This reads errno when it is called, so callers call it right after the failing system call.
    return TrustProblem{TrustProblem::Unreadable, path, 0, errno};
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // For example, "/opt/app/bin" gives "/opt/app", and "/bin" gives "/" because its only slash is
    // at position 0.
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// An entry of the folder. A link that leads nowhere is no file the program
// could read; a link elsewhere brings that file and its folder into it.
std::optional<TrustProblem> JudgeEntry(const std::string& path) {
    struct stat st;
    // lstat sees a link itself rather than its target, and an entry that vanished after readdir
    // listed it is skipped.
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    if (!S_ISLNK(st.st_mode))
        return Judge(path, st);
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                       &std::free);
    if (target == nullptr || ::stat(target.get(), &st) != 0)
        return std::nullopt;
    if (auto problem = Judge(target.get(), st))
        return problem;
    // Whoever can write the target's folder could swap the target, so that folder is judged as
    // well.
    const std::string folder = FolderOf(target.get());
    if (::stat(folder.c_str(), &st) != 0)
        return Unreadable(folder);
    return Judge(folder, st);
}

} // namespace

std::string TrustProblem::Describe(bool chinese) const {
    switch (kind) {
    case OtherOwner:
        return path + (chinese ? "：属于另一个用户（" : ": belongs to another user (") +
               std::to_string(owner) + (chinese ? "）" : ")");
    case GroupWritable:
        return path + (chinese ? "：同组用户可以改写" : ": its group can write it");
    case WorldWritable:
        return path + (chinese ? "：所有用户都可以改写" : ": every user can write it");
    case Unreadable:
        break;
    }
    // Unreadable reaches this line and shows the saved errno as text.
    return path + (chinese ? "：" : ": ") + std::strerror(error);
}

std::optional<TrustProblem> FolderTrustProblem(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return Unreadable(folder);
    if (auto problem = Judge(folder, st))
        return problem;
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (dir == nullptr)
        return Unreadable(folder);
    // For the root folder this gives "/etc" rather than "//etc".
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (auto problem = JudgeEntry(prefix + entry->d_name))
            return problem;
    }
    return std::nullopt;
}

std::optional<TrustProblem> ProgramFolderTrustProblem() {
    // A function-local static is initialised once, safely across threads, so changes made later
    // are never seen.
    static const std::optional<TrustProblem> problem = [] {
        char exe[PATH_MAX + 1];
        // readlink adds no terminator, so the string is built from the returned length n.
        const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
        if (n <= 0)
            return std::optional<TrustProblem>(Unreadable("/proc/self/exe"));
        return FolderTrustProblem(FolderOf(std::string(exe, static_cast<size_t>(n))));
    }();
    return problem;
}

} // namespace platform
