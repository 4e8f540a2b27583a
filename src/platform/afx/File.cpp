/*
 * Opens, reads and writes files through POSIX descriptors, reporting each failure as a Windows
 * error code through SetLastError. CFile::Open sends reads to the user's file for reading and
 * writes to the user's copy, starting that copy from the shipped file unless the open empties it,
 * and hands create-and-truncate opens to CreateAlways. CStdioFile opens through CFile, then wraps
 * the descriptor in a FILE stream that owns it and translates line ends in text mode.
 */
#include "afx/File.h"

#include "win/PosixError.h"
#include "win/UserFiles.h"
#include "win/Windows.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The only file the program creates is config.ini, which may hold the
// user's (scrambled) password, so new files are for their owner's eyes only.
constexpr mode_t kNewFileMode = 0600;

// Returns FALSE so that callers can end with return fail(errno); in CopyShippedFile that FALSE
// becomes false.
BOOL fail(int err) {
    SetLastError(AfxErrorFromErrno(err));
    return FALSE;
}

// Starts the user's copy of a shipped file (mode 0600) unless either is
// missing; the copy is whole or absent.
bool CopyShippedFile(const std::string& shipped, const std::string& copy) {
    struct stat st;
    // A copy that already exists, even as a dangling link (lstat does not follow it), is left
    // alone, and a missing shipped file leaves nothing to copy; both count as success.
    if (::lstat(copy.c_str(), &st) == 0 || ::stat(shipped.c_str(), &st) != 0)
        return true;
    int in = ::open(shipped.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(errno);
    std::string bytes;
    char buffer[8192];
    ssize_t n;
    // Retries a read cut short by a signal; the loop ends with n at 0 at the end of the file or
    // negative on an error.
    while ((n = ::read(in, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(buffer, static_cast<size_t>(n));
    int err = n < 0 ? errno : 0;
    ::close(in);
    if (err != 0)
        return fail(err);
    const std::string temp = copy + ".new";
    ::unlink(temp.c_str()); // left over from an interrupted copy
    int out =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (out < 0)
        return fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(out, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            break;
        done += static_cast<size_t>(w);
    }
    // After a failed write errno still holds its reason; fsync puts the bytes on disk before the
    // rename gives the copy its own name.
    err = done < bytes.size() || ::fsync(out) != 0 ? errno : 0;
    ::close(out);
    if (err == 0 && ::rename(temp.c_str(), copy.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    return true;
}

// A file made anew or emptied (a save's temporary file): made where nothing
// is, so that a link or a file someone planted in its place is never written
// through; an existing file is emptied only if it is the user's own, a
// plain file with one name.
int CreateAlways(const std::string& path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_EXCL | O_NOFOLLOW, kNewFileMode);
    while (fd < 0 && errno == EINTR);
    // Success, or any failure other than the name being taken, goes back to the caller as is.
    if (fd >= 0 || errno != EEXIST)
        return fd;
    // Reopens the existing file without O_CREAT and O_TRUNC, so nothing is emptied before the
    // checks below.
    do
        fd = ::open(path.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ELOOP ? (errno = EACCES, -1) : -1;
    struct stat st;
    int err = 0;
    // Only a plain file owned by the effective user and with one link is emptied; anything else
    // fails with EACCES.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        err = EACCES;
    else if (::ftruncate(fd, 0) != 0)
        err = errno;
    // errno is set after close so the caller's fail(errno) sees the check's reason.
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

// --- CFile ------------------------------------------------------------------

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags) {
    if (IsOpen())
        Close();
    std::string path = AfxToUtf8(fileName);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int flags = O_CLOEXEC;
    switch (openFlags & 0x3) {
    case modeRead:
        flags |= O_RDONLY;
        break;
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // modeCreate alone creates or empties the file; with modeNoTruncate it creates the file or
    // keeps what is there.
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate))
            flags |= O_TRUNC;
    }
    if ((openFlags & 0x3) == modeRead) {
        path = platform::UserFileForReading(path);
    } else {
        // Changing a file shipped beside the executable changes the user's
        // own copy, which starts as the shipped file.
        std::string copy = platform::UserFileForWriting(path);
        const bool truncates = (openFlags & modeCreate) && !(openFlags & modeNoTruncate);
        // A differing copy means the write goes to the user's file; an open that empties it anyway
        // skips the copying.
        if (copy != path && !truncates && !CopyShippedFile(path, copy))
            return FALSE;
        path = copy;
    }
    // Only an open with O_CREAT and O_TRUNC goes through CreateAlways; the mode 0600 of the plain
    // open matters only when O_CREAT makes a new file.
    int fd;
    if ((flags & O_CREAT) && (flags & O_TRUNC)) {
        fd = CreateAlways(path, flags);
    } else {
        do
            fd = ::open(path.c_str(), flags, kNewFileMode);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    m_fd = fd;
    m_strFileName = fileName;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    auto* out = static_cast<char*>(buffer);
    UINT done = 0;
    // Loops until count bytes, the end of the file or an error: asking for 100 bytes of a 40-byte
    // file returns 40 with ERROR_SUCCESS, and an error returns the bytes read so far with the
    // error set.
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            return done;
        }
        if (n == 0)
            break;
        done += static_cast<UINT>(n);
    }
    SetLastError(ERROR_SUCCESS);
    return done;
}

BOOL CFile::Write(const void* buffer, UINT count) {
    const auto* in = static_cast<const char*>(buffer);
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        done += static_cast<UINT>(n);
    }
    return TRUE;
}

BOOL CFile::Flush() { return ::fsync(m_fd) == 0 ? TRUE : fail(errno); }

BOOL CFile::Close() {
    if (m_fd < 0)
        return TRUE;
    int rc = ::close(m_fd);
    m_fd = -1;
    m_strFileName.Empty();
    // m_fd is already -1, so the descriptor is never closed twice; a close interrupted by a signal
    // counts as success.
    return rc == 0 || errno == EINTR ? TRUE : fail(errno);
}

ULONGLONG CFile::GetLength() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status) {
    std::string path = platform::UserFileForReading(AfxToUtf8(fileName));
    struct stat st;
    if (path.empty())
        return fail(ENOENT);
    if (::stat(path.c_str(), &st) != 0)
        return fail(errno);
    status = CFileStatus();
    status.m_size = static_cast<ULONGLONG>(st.st_size);
    if (S_ISDIR(st.st_mode))
        status.m_attribute |= directory;
    if (::access(path.c_str(), W_OK) != 0)
        status.m_attribute |= readOnly;
    char* full = ::realpath(path.c_str(), nullptr);
    lstrcpynW(status.m_szFullName, AfxFromUtf8(full ? full : path.c_str()), MAX_PATH);
    std::free(full);
    return TRUE;
}

// --- CStdioFile -------------------------------------------------------------

CStdioFile::~CStdioFile() { Close(); }

BOOL CStdioFile::Open(LPCWSTR fileName, UINT openFlags) {
    if (IsOpen())
        Close();
    if (!CFile::Open(fileName, openFlags))
        return FALSE;
    // The stream's mode must match the descriptor's access; "r+" serves read-write because any
    // emptying was already done by CFile::Open.
    const char* mode = (openFlags & 0x3) == modeRead    ? "r"
                       : (openFlags & 0x3) == modeWrite ? "w"
                                                        : "r+";
    m_pStream = ::fdopen(m_fd, mode);
    if (m_pStream == nullptr) {
        int err = errno;
        CFile::Close();
        return fail(err);
    }
    m_bText = !(openFlags & typeBinary);
    m_lastOp = LastOp::None;
    return TRUE;
}

void CStdioFile::switchTo(bool writing) {
    LastOp op = writing ? LastOp::Write : LastOp::Read;
    // C stdio needs a positioning call between reading and writing on one stream; seeking by 0
    // from the current place satisfies it without moving, and the first operation after Open needs
    // none.
    if (m_lastOp != LastOp::None && m_lastOp != op)
        std::fseek(m_pStream, 0, SEEK_CUR);
    m_lastOp = op;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (m_pStream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switchTo(false);
    auto* out = static_cast<unsigned char*>(buffer);
    UINT done = 0;
    if (!m_bText) {
        done = static_cast<UINT>(std::fread(out, 1, count, m_pStream));
    } else {
        while (done < count) {
            int c = std::getc(m_pStream);
            if (c == EOF)
                break;
            // CR LF becomes LF, and the byte after a lone CR is pushed back: "a\r\nb\rc" reads as
            // "a\nb\rc"; a CR at the end of the file stays.
            if (c == '\r') {
                int next = std::getc(m_pStream);
                if (next == '\n')
                    c = '\n';
                else if (next != EOF)
                    std::ungetc(next, m_pStream);
            }
            out[done++] = static_cast<unsigned char>(c);
        }
    }
    // The stream's error flag is cleared so a later read is not blamed for this one; a short count
    // at the end of the file reports ERROR_SUCCESS.
    if (std::ferror(m_pStream)) {
        SetLastError(ERROR_READ_FAULT);
        std::clearerr(m_pStream);
    } else {
        SetLastError(ERROR_SUCCESS);
    }
    return done;
}

BOOL CStdioFile::Write(const void* buffer, UINT count) {
    if (m_pStream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switchTo(true);
    const auto* in = static_cast<const char*>(buffer);
    const char* end = in + count;
    while (in < end) {
        const char* nl =
            m_bText ? static_cast<const char*>(std::memchr(in, '\n', static_cast<size_t>(end - in)))
                    : nullptr;
        size_t run = static_cast<size_t>((nl ? nl : end) - in);
        if (run > 0 && std::fwrite(in, 1, run, m_pStream) != run)
            return fail(errno);
        in += run;
        // Each LF goes out as CR LF: "ab\ncd" writes ab, CR LF and cd, 6 bytes for 5.
        if (nl) {
            if (std::fwrite("\r\n", 1, 2, m_pStream) != 2)
                return fail(errno);
            ++in;
        }
    }
    return TRUE;
}

BOOL CStdioFile::Flush() {
    if (m_pStream == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (std::fflush(m_pStream) != 0)
        return fail(errno);
    return CFile::Flush();
}

BOOL CStdioFile::Close() {
    if (m_pStream == nullptr)
        return CFile::Close();
    // fclose also closes the descriptor the base class holds.
    int rc = std::fclose(m_pStream);
    int err = errno;
    m_pStream = nullptr;
    // fclose already closed the descriptor, so m_fd is cleared before CFile's destructor could
    // close it again.
    m_fd = -1;
    m_strFileName.Empty();
    return rc == 0 ? TRUE : fail(err);
}

ULONGLONG CStdioFile::GetLength() const {
    // fstat sees only what reached the descriptor, so buffered writes are flushed first.
    if (m_pStream != nullptr && m_lastOp == LastOp::Write)
        std::fflush(m_pStream);
    return CFile::GetLength();
}

BOOL AfxRestrictToOwner(LPCWSTR fileName) {
    const std::string path = platform::UserFileForWriting(AfxToUtf8(fileName), false);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return fail(path.empty() ? EINVAL : errno);
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0)
        return TRUE;
    // For example mode 0644 becomes 0600, and the message gives both.
    if (::chmod(path.c_str(), mode & ~077) != 0)
        return fail(errno);
    std::fprintf(stderr, "pinewick: %s holds a kept password: its mode was %04o, now %04o\n",
                 path.c_str(), static_cast<unsigned>(mode), static_cast<unsigned>(mode & ~077));
    return TRUE;
}
