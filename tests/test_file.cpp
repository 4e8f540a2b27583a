/*
 * Checks the file layer that CStdioFile, CFile::GetStatus, MoveFileExW and DeleteFileW provide
 * over POSIX files, each test working in a fresh temporary folder made by the fixture. Text mode
 * turns CR LF into LF on read and LF into CR LF on write, while binary mode writes bytes as given.
 * Creating a file truncates it unless modeNoTruncate is set, and a new file gets owner-only
 * permission. Failed calls report Windows error codes through GetLastError, and creating a file
 * refuses to write through a link or another user's file found at its name.
 */
#include "afx/File.h"
#include "support/TempDir.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pinewick::test;

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test when the temporary folder could not be made, so no test goes on with an
        // empty folder path.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
    }
    // Paths reach the API as CString built from the path's native narrow string, read as UTF-8.
    static CString W(const fs::path& p) { return AfxFromUtf8(p.string()); }

    TempDir temp{"pinewick-file"};
    fs::path dir;
};

TEST_F(FileTest, TextModeReadTurnsCrLfIntoLf) {
    // Long enough to put CR LF pairs across the stream's buffer boundaries.
    std::string bytes, expected;
    // Each round is 10 bytes: a CR LF pair, a lone CR and a CR CR LF run. Only a CR directly
    // before LF is dropped, so each round reads back as 8 bytes, and 3000 rounds give 30000 bytes
    // in and 24000 expected.
    for (int i = 0; i < 3000; ++i) {
        bytes += "ab\r\nc\rd\r\r\n";
        expected += "ab\nc\rd\r\n";
    }
    // A CR as the very last byte has no LF after it and must come through unchanged.
    bytes += "\r";
    expected += "\r";
    WriteBytes(dir / "f", bytes);

    CStdioFile file;
    ASSERT_TRUE(file.Open(W(dir / "f"), CFile::modeRead | CFile::typeText));
    // GetLength reports the bytes on disk (30001), not the shorter text that Read returns.
    EXPECT_EQ(file.GetLength(), bytes.size());
    // The buffer is a few bytes larger than the file, so one Read can return everything and the
    // resize to n shows that nothing beyond the converted text comes back.
    std::string text(bytes.size() + 4, '\0');
    UINT n = file.Read(text.data(), static_cast<UINT>(text.size()));
    // A successful read is expected to leave the last error at ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    text.resize(n);
    EXPECT_EQ(text, expected);
    // At end of file a further Read returns 0.
    EXPECT_EQ(file.Read(text.data(), 1), 0u);
    EXPECT_TRUE(file.Close());
}

TEST_F(FileTest, TextModeWriteTurnsLfIntoCrLfAndBinaryLeavesIt) {
    // For "a\n\nb\r\n", text mode writes CR LF for each of the three LFs, so the CR already before
    // the last LF becomes CR CR LF (9 bytes in all); binary mode writes the 6 bytes as given.
    struct Case {
        UINT type;
        const char* expected;
    } cases[] = {{CFile::typeText, "a\r\n\r\nb\r\r\n"}, {CFile::typeBinary, "a\n\nb\r\n"}};
    for (const Case& c : cases) {
        CStdioFile file;
        // modeCreate without modeNoTruncate empties the file, so the binary pass does not see the
        // text pass's bytes.
        ASSERT_TRUE(file.Open(W(dir / "f"), CFile::modeCreate | CFile::modeWrite | c.type));
        EXPECT_TRUE(file.Write("a\n\nb\r\n", 6));
        // GetLength is checked before Close, so the converted length must already show on the open
        // file.
        EXPECT_EQ(file.GetLength(), std::string(c.expected).size());
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(ReadBytes(dir / "f"), c.expected);
    }
}

TEST_F(FileTest, CreateTruncatesUnlessTold) {
    WriteBytes(dir / "f", "old content");
    CStdioFile file;
    // With modeNoTruncate, modeCreate opens the existing 11-byte file as it is.
    ASSERT_TRUE(file.Open(W(dir / "f"), CFile::modeCreate | CFile::modeNoTruncate |
                                            CFile::modeReadWrite | CFile::typeText));
    EXPECT_EQ(file.GetLength(), 11u);
    file.Close();
    EXPECT_EQ(ReadBytes(dir / "f"), "old content");

    // The same create flags without modeNoTruncate empty the file.
    ASSERT_TRUE(file.Open(W(dir / "f"), CFile::modeCreate | CFile::modeWrite));
    file.Close();
    EXPECT_EQ(ReadBytes(dir / "f"), "");
}

TEST_F(FileTest, NewFilesAreForTheirOwnerOnly) {
    // The umask is cleared so the resulting mode shows only what Open asks for, and it is restored
    // before the asserts so a failing assert cannot leave it at zero.
    mode_t old = umask(0);
    CStdioFile file;
    bool opened = file.Open(W(dir / "new"), CFile::modeCreate | CFile::modeWrite);
    file.Close();
    umask(old);
    ASSERT_TRUE(opened);
    EXPECT_EQ(fs::status(dir / "new").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileTest, OpenFails) {
    fs::create_directory(dir / "folder");
    // A folder opened for reading or writing gives ERROR_ACCESS_DENIED, while a missing file or a
    // missing parent folder gives ERROR_FILE_NOT_FOUND.
    struct Case {
        fs::path path;
        UINT flags;
        DWORD error;
    } cases[] = {
        {dir / "missing", CFile::modeRead, ERROR_FILE_NOT_FOUND},
        {dir / "folder", CFile::modeRead, ERROR_ACCESS_DENIED},
        {dir / "folder", CFile::modeCreate | CFile::modeWrite, ERROR_ACCESS_DENIED},
        {dir / "missing" / "f", CFile::modeCreate | CFile::modeWrite, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        CStdioFile file;
        EXPECT_FALSE(file.Open(W(c.path), c.flags));
        EXPECT_EQ(GetLastError(), c.error);
        // After a failed Open the object reports that no file is open.
        EXPECT_FALSE(file.IsOpen());
    }
}

// A new file (a save's temporary file) in a folder someone else could write
// to: whatever was planted at its name in the meantime is left as it is.
TEST_F(FileTest, ACreatedFileNeverWritesThroughWhatWasPlantedAtItsName) {
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& victim)> plant;
    } cases[] = {
        {"SymbolicLink", [](auto& at, auto& victim) { fs::create_symlink(victim, at); }},
        {"HardLink", [](auto& at, auto& victim) { fs::create_hard_link(victim, at); }},
        {"AnotherUsersFile",
         [](auto& at, auto&) {
             WriteBytes(at, "theirs");
             EXPECT_EQ(::chown(at.c_str(), kOtherUser, kOtherUser), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "AnotherUsersFile" && ::geteuid() != 0)
            continue; // only root can give a file away
        fs::path at = dir / (std::string(c.name) + ".tmp"), victim = dir / "victim";
        WriteBytes(victim, "victim");
        // The victim is rewritten for each case so every case starts from the same bytes; each
        // planted name carries its case's name.
        c.plant(at, victim);
        CStdioFile file;
        EXPECT_FALSE(file.Open(W(at), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        // The refusal is reported as ERROR_ACCESS_DENIED, and the victim's bytes must stay as they
        // were.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(ReadBytes(victim), "victim");
        // Only in the other user's case is the planted name a separate regular file after the
        // refused open, and its own bytes must be kept too.
        if (!fs::is_symlink(at) && !fs::equivalent(at, victim)) {
            EXPECT_EQ(ReadBytes(at), "theirs");
        }
        // Removes the planted name itself (the link, not its target), so the victim stays for the
        // next case.
        fs::remove(at);
    }
    // The user's own leftover is emptied and used.
    WriteBytes(dir / "own.tmp", "left over");
    CStdioFile file;
    // The same flags succeed when the leftover belongs to the running user, and they truncate it.
    ASSERT_TRUE(file.Open(W(dir / "own.tmp"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadBytes(dir / "own.tmp"), "new");
}

TEST_F(FileTest, GetStatus) {
    WriteBytes(dir / "f", "12345");
    CFileStatus status;
    // The full name is expected to equal fs::canonical of the path, that is, absolute and with
    // symbolic links resolved.
    ASSERT_TRUE(CFile::GetStatus(W(dir / "f"), status));
    EXPECT_EQ(status.m_size, 5u);
    EXPECT_EQ(status.m_attribute & CFile::directory, 0);
    EXPECT_EQ(CString(status.m_szFullName), W(fs::canonical(dir / "f")));

    ASSERT_TRUE(CFile::GetStatus(W(dir), status));
    EXPECT_NE(status.m_attribute & CFile::directory, 0);

    // GetStatus returns false for a path with nothing there and for an empty path.
    EXPECT_FALSE(CFile::GetStatus(W(dir / "missing"), status));
    EXPECT_FALSE(CFile::GetStatus(u"", status));
}

TEST_F(FileTest, MoveFileExReplacesOnlyWhenAsked) {
    WriteBytes(dir / "from", "new");
    WriteBytes(dir / "to", "old");
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail with
    // ERROR_ALREADY_EXISTS and keeps the target's bytes.
    EXPECT_FALSE(MoveFileExW(W(dir / "from"), W(dir / "to"), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadBytes(dir / "to"), "old");

    EXPECT_TRUE(MoveFileExW(W(dir / "from"), W(dir / "to"),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(ReadBytes(dir / "to"), "new");
    EXPECT_FALSE(fs::exists(dir / "from"));

    // The source is gone after the first move, so a second move fails with ERROR_FILE_NOT_FOUND
    // even with the replace flag.
    EXPECT_FALSE(MoveFileExW(W(dir / "from"), W(dir / "to"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileW(W(dir / "to")));
    EXPECT_FALSE(fs::exists(dir / "to"));
    // Deleting a file that is already gone fails the same way.
    EXPECT_FALSE(DeleteFileW(W(dir / "to")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
