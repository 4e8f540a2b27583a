// The module path, path helpers and the process snapshot over /proc.
#include "win/Utf8.h"
#include "win/Windows.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
    char path[4096];
    // Ignores the module handle and always reports the running executable. On success it returns
    // the length without the terminator; when the name does not fit it returns `size`. For
    // example, a 10-unit path with `size` 8 copies 7 units, puts the terminator at index 7 and
    // returns 8.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // A failed readlink, a null buffer and a zero size all report ERROR_FILE_NOT_FOUND alike.
    if (n <= 0 || buffer == nullptr || size == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // readlink writes no terminator, which is why one byte was kept free above; a path longer than
    // 4095 bytes is cut short here.
    path[n] = 0;
    std::u16string wide = AfxUtf16FromUtf8(path);
    DWORD length = static_cast<DWORD>(wide.size());
    // A length equal to `size` also truncates, since the terminator needs a slot of its own.
    if (length >= size) {
        // Truncated to the buffer with its terminator, as Windows does.
        std::memcpy(buffer, wide.c_str(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, wide.c_str(), (length + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return length;
}

// Cuts the path at its last '/'. "/a/b" becomes "/a", "/a" becomes "/", and "name" becomes "". "/"
// is left as it is and returns FALSE, as do a null or empty path.
BOOL PathRemoveFileSpecW(LPWSTR path) {
    if (path == nullptr || *path == 0)
        return FALSE;
    LPWSTR slash = nullptr;
    for (LPWSTR p = path; *p; ++p)
        if (*p == u'/')
            slash = p;
    if (slash == nullptr) {
        *path = 0;
        return TRUE;
    }
    if (slash == path) { // a file in the root folder keeps the root
        if (path[1] == 0)
            return FALSE;
        path[1] = 0;
        return TRUE;
    }
    *slash = 0;
    return TRUE;
}

namespace {

// The object behind a snapshot handle. Entries are gathered once at creation, and `next` is the
// cursor that Process32NextW advances.
struct Snapshot {
    std::vector<PROCESSENTRY32W> entries;
    size_t next = 0;
};

// The file name of a process's executable; where the link cannot be read
// (a program that changed its user), the name it was started under.
std::string executableName(const char* pid) {
    char link[320], target[4096];
    std::snprintf(link, sizeof(link), "/proc/%s/exe", pid);
    ssize_t n = readlink(link, target, sizeof(target) - 1);
    std::string path;
    if (n > 0) {
        path.assign(target, static_cast<size_t>(n));
        // Linux appends this suffix to the link of an executable whose file was removed or
        // replaced; stripping it keeps the plain file name.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
    } else {
        // cmdline holds NUL-separated arguments, so taking the buffer as a C string keeps only
        // argv[0]. For kernel threads it is empty, which leaves the name empty.
        std::snprintf(link, sizeof(link), "/proc/%s/cmdline", pid);
        if (FILE* f = std::fopen(link, "rb")) {
            char buf[4096];
            size_t got = std::fread(buf, 1, sizeof(buf) - 1, f);
            std::fclose(f);
            buf[got] = 0;
            path = buf;
        }
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Parses after the last ')' because the command name in parentheses may itself hold spaces or ')'.
// After the state it reads field 4, the parent id, then skips 15 fields to reach field 20, the
// thread count. An unreadable file returns 0 and leaves `threads` untouched.
DWORD parentOf(const char* pid, DWORD& threads) {
    char file[320];
    std::snprintf(file, sizeof(file), "/proc/%s/stat", pid);
    FILE* f = std::fopen(file, "r");
    if (f == nullptr)
        return 0;
    char buf[1024];
    size_t got = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[got] = 0;
    const char* close = std::strrchr(buf, ')');
    unsigned ppid = 0;
    long thr = 0;
    if (close)
        std::sscanf(close + 2,
                    "%*c %u %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld", &ppid,
                    &thr);
    threads = static_cast<DWORD>(thr);
    return ppid;
}

} // namespace

// Handles only process snapshots and ignores the process id argument. The handle is a heap
// Snapshot that CloseHandle frees.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The processes of this user: on a machine shared by several users each
    // has a desktop of their own, and sees only its own programs, as a
    // session of its own would.
    auto* snapshot = new Snapshot;
    const uid_t user = geteuid();
    while (dirent* d = readdir(dir)) {
        // Only the numeric entries of /proc are processes.
        if (!std::isdigit(static_cast<unsigned char>(d->d_name[0])))
            continue;
        struct stat owner;
        // A process that exited after readdir fails the stat here and is skipped.
        if (fstatat(dirfd(dir), d->d_name, &owner, 0) != 0 || owner.st_uid != user)
            continue;
        std::string name = executableName(d->d_name);
        if (name.empty())
            continue; // kernel threads have no executable
        PROCESSENTRY32W e{};
        e.dwSize = sizeof(e);
        e.th32ProcessID = static_cast<DWORD>(std::strtoul(d->d_name, nullptr, 10));
        e.th32ParentProcessID = parentOf(d->d_name, e.cntThreads);
        // Copies at most MAX_PATH units, terminator included, so longer names are cut.
        lstrcpynW(e.szExeFile, AfxUtf16FromUtf8(name).c_str(), MAX_PATH);
        snapshot->entries.push_back(e);
    }
    closedir(dir);
    return snapshot;
}

namespace {
// Shared by both Process32 calls; `first` rewinds the cursor so a snapshot can be walked again.
// The caller must set dwSize, and the whole stored entry is then copied over theirs.
BOOL nextEntry(HANDLE handle, LPPROCESSENTRY32W entry, bool first) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || entry == nullptr ||
        entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* snapshot = static_cast<Snapshot*>(handle);
    if (first)
        snapshot->next = 0;
    if (snapshot->next >= snapshot->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = snapshot->entries[snapshot->next++];
    return TRUE;
}
} // namespace

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return nextEntry(snapshot, entry, true);
}
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return nextEntry(snapshot, entry, false);
}

// Snapshots are the only handles the program closes.
BOOL CloseHandle(HANDLE handle) {
    // Fails without setting an error code.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return FALSE;
    delete static_cast<Snapshot*>(handle);
    return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
