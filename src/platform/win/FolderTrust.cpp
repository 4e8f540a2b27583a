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

std::optional<std::string> Judge(const std::string& path, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return path + ": owned by user id " + std::to_string(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return path + ": writable by " + ((st.st_mode & S_IWOTH) ? "every user" : "its group");
    return std::nullopt;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// An entry of the folder. A link that leads nowhere is no file the program
// could read; a link elsewhere brings that file and its folder into it.
std::optional<std::string> JudgeEntry(const std::string& path) {
    struct stat st;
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
    const std::string folder = FolderOf(target.get());
    if (::stat(folder.c_str(), &st) != 0)
        return folder + ": " + std::strerror(errno);
    return Judge(folder, st);
}

} // namespace

std::optional<std::string> FolderTrustProblem(const std::string& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return folder + ": " + std::strerror(errno);
    if (auto problem = Judge(folder, st))
        return problem;
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (dir == nullptr)
        return folder + ": " + std::strerror(errno);
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (auto problem = JudgeEntry(prefix + entry->d_name))
            return problem;
    }
    return std::nullopt;
}

std::optional<std::string> ProgramFolderTrustProblem() {
    static const std::optional<std::string> problem = [] {
        char exe[PATH_MAX + 1];
        const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
        if (n <= 0)
            return std::optional<std::string>("/proc/self/exe: " +
                                              std::string(std::strerror(errno)));
        return FolderTrustProblem(FolderOf(std::string(exe, static_cast<size_t>(n))));
    }();
    return problem;
}

} // namespace platform
