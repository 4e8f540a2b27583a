// File-system functions of the operating system interface, on POSIX calls.
#include "win/PosixError.h"
#include "win/UserFiles.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Maps a POSIX errno to the nearest Windows error code. Zero is success, and any errno not listed
// becomes ERROR_WRITE_FAULT.
DWORD AfxErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_WRITE_FAULT;
    }
}

namespace {

// Makes a completed rename durable: the new folder entry is on disk too.
void syncParentFolder(const std::string& path) {
    // The folder part of the path: "a.txt" gives ".", "/a" gives "/", and "/x/y" gives "/x".
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    // A failure to open or sync the folder is ignored, since the rename has already happened.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// The old name goes through the reading-side path check and the new name through the writing side.
// An empty result from either gives ERROR_INVALID_PARAMETER.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    std::string from = platform::UserFileForReading(AfxToUtf8(existingFileName));
    std::string to = platform::UserFileForWriting(AfxToUtf8(newFileName));
    if (from.empty() || to.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without MOVEFILE_REPLACE_EXISTING, any existing entry makes the move fail with
    // ERROR_ALREADY_EXISTS. Because lstat is used rather than stat, this includes a symbolic link
    // to nothing.
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        SetLastError(AfxErrorFromErrno(errno));
        return FALSE;
    }
    // Write-through syncs the destination's folder so the new entry reaches the disk.
    if (flags & MOVEFILE_WRITE_THROUGH)
        syncParentFolder(to);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    std::string path = platform::UserFileForWriting(AfxToUtf8(fileName), false);
    // An empty path and a failed unlink share one error path; the error code set depends on which
    // of the two happened.
    if (path.empty() || ::unlink(path.c_str()) != 0) {
        SetLastError(path.empty() ? ERROR_INVALID_PARAMETER : AfxErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {

// The same folder rule as syncParentFolder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names once its symbolic links are followed (as many as
// the system follows), or nothing for a loop or an unreadable link.
std::optional<std::string> FollowLinks(std::string path) {
    // Iteration k checks the path after k links have been followed, so up to 40 links are
    // resolved; a path that is still a link after that gives ELOOP. A path that lstat cannot see
    // is returned as it is, which lets ReplaceFileW handle a link to a file not made yet.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // One byte more than the link's size, so a result that fills the buffer shows the link was
        // longer than expected. A size of 0, as some special files report, uses 4096 instead.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            return std::nullopt;
        link.resize(static_cast<size_t>(n));
        // A relative target is resolved against the link's own folder: link /a/b holding c leads
        // to /a/c.
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return std::nullopt;
}

// Writes at explicit offsets from the start of the file, whatever the descriptor's position. EINTR
// retries, and a write of zero bytes counts as failure.
bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the whole file. It returns true only when the loop ends at end of file. On return, errno
// holds the read error or 0, kept across the close.
bool ReadAll(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    int err = n < 0 ? errno : 0;
    ::close(fd);
    errno = err;
    return n == 0;
}

// Rewrites the file itself with the bytes: same inode, mode, owner and links.
int RewriteInPlace(const std::string& target, const std::string& bytes, bool sync) {
    // O_NOFOLLOW: the target is already resolved, so a link found here is refused rather than
    // followed.
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    int err = 0;
    // The truncate drops old bytes past the new end: a 100-byte file rewritten with 60 bytes loses
    // its last 40. Errors are returned as errno values, with 0 meaning success; EIO is used when
    // errno is 0.
    if (!WriteAll(fd, bytes) || ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
        (sync && ::fsync(fd) != 0))
        err = errno ? errno : EIO;
    // A close error is reported only if nothing failed before it.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

// Whether a rename of `from` over the existing file keeps what the file is:
// one link, an owner and group the new file can be given, on the same file
// system, in a folder that takes new entries.
bool RenameKeepsIdentity(const std::string& from, const std::string& target,
                         const struct stat& file) {
    struct stat replacement;
    // A file with more than one link would be split from its other names by a rename, and rename
    // cannot cross file systems. The folder must be writable to take the new entry.
    if (file.st_nlink != 1 || ::stat(from.c_str(), &replacement) != 0 ||
        replacement.st_dev != file.st_dev || ::access(FolderOf(target).c_str(), W_OK) != 0)
        return false;
    // Root can later give the replacement any owner and group.
    if (::geteuid() == 0)
        return true;
    // Any other user must already own the file, and the replacement must either share the file's
    // group or be able to take it.
    return file.st_uid == ::geteuid() &&
           (file.st_gid == replacement.st_gid ||
            ::chown(from.c_str(), static_cast<uid_t>(-1), file.st_gid) == 0);
}

} // namespace

// Replaces a file's contents with another file's, following symbolic links so that a link stays a
// link to the updated file. Backups are not offered: any backup name gives
// ERROR_INVALID_PARAMETER.
BOOL ReplaceFileW(LPCWSTR replacedFileName, LPCWSTR replacementFileName, LPCWSTR backupFileName,
                  DWORD replaceFlags, LPVOID, LPVOID) {
    std::string replaced = platform::UserFileForWriting(AfxToUtf8(replacedFileName), false);
    std::string from = platform::UserFileForReading(AfxToUtf8(replacementFileName));
    if (replaced.empty() || from.empty() || backupFileName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool sync = replaceFlags & REPLACEFILE_WRITE_THROUGH;
    struct stat link;
    // The replaced name must exist, even if only as a link.
    if (::lstat(replaced.c_str(), &link) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    std::optional<std::string> target = FollowLinks(replaced);
    if (!target) {
        SetLastError(AfxErrorFromErrno(errno));
        return FALSE;
    }
    struct stat file;
    if (::stat(target->c_str(), &file) != 0) {
        // A link to a file not made yet: the replacement becomes that file.
        if (errno != ENOENT || ::chmod(from.c_str(), 0600) != 0 ||
            ::rename(from.c_str(), target->c_str()) != 0) {
            SetLastError(AfxErrorFromErrno(errno));
            return FALSE;
        }
        if (sync)
            syncParentFolder(*target);
        return TRUE;
    }
    // Folders, devices and other non-regular files are never replaced.
    if (!S_ISREG(file.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Preferred path: give the replacement the old file's permission bits (and, for root, its
    // owner) and rename it over the file. If any of these steps fails, the bytes are copied
    // instead.
    if (RenameKeepsIdentity(from, *target, file)) {
        if (::chmod(from.c_str(), file.st_mode & 07777) == 0 &&
            (::geteuid() != 0 || ::chown(from.c_str(), file.st_uid, file.st_gid) == 0) &&
            ::rename(from.c_str(), target->c_str()) == 0) {
            if (sync)
                syncParentFolder(*target);
            return TRUE;
        }
    }
    std::string bytes;
    // Fallback: copy the replacement's bytes into the existing file, which keeps its inode, then
    // remove the replacement. The result of that unlink is ignored.
    int err = ReadAll(from, bytes) ? RewriteInPlace(*target, bytes, sync) : errno;
    if (err != 0) {
        SetLastError(AfxErrorFromErrno(err));
        return FALSE;
    }
    ::unlink(from.c_str());
    return TRUE;
}

// TMPDIR is used only when it is absolute. Trailing slashes are trimmed and one is added back, so
// /var/tmp// gives /var/tmp/.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && env[0] == '/' ? env : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::u16string text = AfxUtf16FromUtf8(folder + "/");
    // With a null or too small buffer, returns the length needed including the terminator; on
    // success, returns the length without it. A 9-unit path needs a bufferLength of 10.
    if (buffer == nullptr || bufferLength <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    // Only unique 0 is supported, the case where a new file is created.
    if (pathName == nullptr || tempFileName == nullptr || unique != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder = AfxToUtf8(pathName);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // At most three UTF-16 units of the prefix are kept.
    std::u16string prefix = prefixString ? std::u16string(prefixString).substr(0, 3) : u"";
    std::string name = folder + "/" + AfxToUtf8(prefix.c_str()) + "XXXXXX.tmp";
    // The whole name must be shorter than MAX_PATH in UTF-16 units, which also bounds what is
    // written to tempFileName.
    if (AfxUtf16FromUtf8(name).size() >= MAX_PATH) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // mkstemps fills in the six X's, keeps the 4-character suffix ".tmp" and creates the file,
    // which is then closed.
    int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) {
        SetLastError(AfxErrorFromErrno(errno));
        return 0;
    }
    ::close(fd);
    // The number Windows callers find in the name: here from its letters.
    UINT number = 0;
    // The six filled characters start 10 from the end (6 plus ".tmp"). They are hashed in base 31
    // and cut to 16 bits; a result of zero becomes 1, since 0 is the failure return.
    for (char c : name.substr(name.size() - 10, 6))
        number = number * 31 + static_cast<unsigned char>(c);
    number = (number & 0xFFFF) ? (number & 0xFFFF) : 1;
    std::u16string wide = AfxUtf16FromUtf8(name);
    std::copy(wide.begin(), wide.end(), tempFileName);
    tempFileName[wide.size()] = 0;
    return number;
}
