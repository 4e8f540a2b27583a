// The per-user copies of files in the program's folder (see UserFiles.h).
#include "win/UserFiles.h"

#include "win/TestSeams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

std::string g_programFolderForTests;

std::string RealFolder(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The folder of the executable, links resolved.
const std::string& ProgramFolder() {
    static const std::string folder = [] {
        char exe[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0)
            return std::string();
        std::string path(exe, static_cast<size_t>(n));
        return RealFolder(path.substr(0, path.rfind('/') + 1));
    }();
    return g_programFolderForTests.empty() ? folder : g_programFolderForTests;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The name of a file in the program's folder that this user cannot write
// to; empty for any other path.
std::string RedirectedName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return {};
    const std::string& program = ProgramFolder();
    if (program.empty() || ::access(program.c_str(), W_OK) == 0 ||
        RealFolder(slash == 0 ? "/" : path.substr(0, slash)) != program)
        return {};
    return path.substr(slash + 1);
}

bool MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

namespace platform {

std::string UserFilesFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/pinewick";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/pinewick";
}

std::string UserFileForReading(const std::string& path) {
    std::string name = RedirectedName(path);
    if (name.empty())
        return path;
    std::string copy = UserFilesFolder() + "/" + name;
    return Exists(copy) ? copy : path;
}

std::string UserFileForWriting(const std::string& path, bool makeFolder) {
    std::string name = RedirectedName(path);
    if (name.empty())
        return path;
    std::string copy = UserFilesFolder() + "/" + name;
    if (Exists(copy))
        return copy;
    // A file beside the executable that this user may write (one shared on
    // purpose) is written where it is.
    if (Exists(path) && ::access(path.c_str(), W_OK) == 0)
        return path;
    if (makeFolder)
        MakeFolders(UserFilesFolder());
    return copy;
}

} // namespace platform

namespace platform::test {
void SetProgramFolder(const std::string& folder) {
    g_programFolderForTests = folder.empty() ? std::string() : RealFolder(folder);
}
} // namespace platform::test
