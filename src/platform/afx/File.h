// The framework's file classes: CFile over a file descriptor, CStdioFile as a
// buffered stream with the Windows text mode.
//
// Errors are results here rather than exceptions: Open, Write, Flush and
// Close return FALSE and leave the reason in GetLastError().
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/WinTypes.h"

#include <cstdio>

struct CFileStatus {
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;              // CFile::Attribute bits
    WCHAR m_szFullName[MAX_PATH] = {}; // absolute path, truncated to MAX_PATH - 1
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum Attribute : BYTE {
        normal = 0x00,
        readOnly = 0x01,
        hidden = 0x02,
        system = 0x04,
        volume = 0x08,
        directory = 0x10,
        archive = 0x20,
    };

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Share flags are accepted and have no effect. A file this creates has
    // mode 0600, readable by its owner only (before the umask). Opening a
    // folder fails with ERROR_ACCESS_DENIED, as on Windows.
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags);
    // Returns the number of bytes read; 0 at the end of the file or on an
    // error, which GetLastError() then tells apart (ERROR_SUCCESS at the end).
    virtual UINT Read(void* buffer, UINT count);
    virtual BOOL Write(const void* buffer, UINT count);
    // Commits everything written so far to the disk.
    virtual BOOL Flush();
    // FALSE when data written earlier could not reach the file.
    virtual BOOL Close();
    // The size of the file on disk in bytes.
    virtual ULONGLONG GetLength() const;

    BOOL IsOpen() const { return m_fd >= 0; }
    CString GetFilePath() const { return m_strFileName; }

    // FALSE when the file's status cannot be read (for example it does not exist).
    static BOOL GetStatus(LPCWSTR fileName, CFileStatus& status);

protected:
    int m_fd = -1;
    CString m_strFileName;
};

// Takes every permission of the group and of others off a file (the target
// of a symbolic link; owner and link stay as they are), for a file that
// holds a secret; says so on standard error when it had any. The Windows
// program would give the file an access list for its owner alone.
BOOL AfxRestrictToOwner(LPCWSTR fileName);

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    ~CStdioFile() override;

    // Text mode unless typeBinary is given: "\n" is written as CR LF, and
    // CR LF reads back as "\n" (a CR on its own stays as it is).
    BOOL Open(LPCWSTR fileName, UINT openFlags) override;
    UINT Read(void* buffer, UINT count) override;
    BOOL Write(const void* buffer, UINT count) override;
    BOOL Flush() override;
    BOOL Close() override;
    ULONGLONG GetLength() const override;

    FILE* m_pStream = nullptr;

private:
    // A stream open for reading and writing needs a flush between the two.
    void switchTo(bool writing);

    bool m_bText = true;
    enum class LastOp { None, Read, Write } m_lastOp = LastOp::None;
};
