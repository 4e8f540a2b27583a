// The operating-system services of the platform layer: the module path and
// path helpers, the process snapshot the single-instance guard walks, the
// user's language, resource modules and language libraries, thread timers,
// the helper processes' giving back of idle code.
#include "afx/String.h"
#include "res/resource.h"
#include "win/HelperProcess.h"
#include "win/Resources.h"
#include "win/TestSeams.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared here so that posix_spawn hands each started copy the test process's own environment.
extern char** environ;

namespace fs = std::filesystem;

using namespace pinewick::test;

namespace {

// --- module path and PathRemoveFileSpecW ------------------------------------

std::u16string OwnPath() {
    // Canonicalising resolves any links in the build folder, so the result can be compared
    // character for character with the path GetModuleFileNameW reports.
    return AfxFromUtf8(fs::canonical(fs::path(PINEWICK_BIN_DIR) / "test_platform_win").string())
        .str();
}

TEST(ModulePath, IsTheTestExecutable) {
    WCHAR buffer[MAX_PATH];
    // A non-zero error is set first, so the last check shows that a successful call resets the
    // last error to ERROR_SUCCESS instead of leaving it as it was.
    SetLastError(ERROR_FILE_NOT_FOUND);
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    const std::u16string expected = OwnPath();
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(ModulePath, TruncatesIntoASmallBuffer) {
    const std::u16string full = OwnPath();
    const DWORD length = static_cast<DWORD>(full.size());
    struct Case {
        DWORD size;
        DWORD result;
        bool truncated;
    } cases[] = {{5, 5, true}, {length, length, true}, {length + 1, length, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer is eight characters longer than the path and filled with '#', so a write at
        // index c.size would show up in the last check. That index stays inside the vector even
        // for the length + 1 case.
        std::vector<WCHAR> buffer(length + 8, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.truncated ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)
                                              : static_cast<DWORD>(ERROR_SUCCESS));
        // On truncation, c.size - 1 characters are kept before the terminator. For example, size 5
        // keeps the first four characters of the path.
        const size_t kept = c.truncated ? c.size - 1 : length;
        EXPECT_EQ(std::u16string(buffer.data()), full.substr(0, kept));
        EXPECT_EQ(buffer[c.size], u'#') << "wrote past the buffer";
    }
}

TEST(TempFiles, AreNewOwnerOnlyFilesInTheTemporaryFolder) {
    pinewick::test::TempDir folder("pinewick-tmp");
    // The doubled trailing slash checks that the result ends in exactly one '/'. That is why the
    // expected length is the folder's length plus one.
    setenv("TMPDIR", (folder.path() + "//").c_str(), 1);
    WCHAR path[MAX_PATH] = {};
    ASSERT_EQ(GetTempPathW(MAX_PATH, path), folder.path().size() + 1);
    EXPECT_EQ(AfxToUtf8(path), folder.path() + "/");
    // When the buffer is too small, the return value counts the folder, its '/' and the
    // terminator, which is two more than the folder's length.
    EXPECT_EQ(GetTempPathW(3, path), folder.path().size() + 2); // the size it needs
    // Removed here so that later tests in the same process do not see this test's folder as the
    // temporary path.
    unsetenv("TMPDIR");

    const std::u16string where = AfxUtf16FromUtf8(folder.path());
    WCHAR first[MAX_PATH] = {}, second[MAX_PATH] = {};
    // The prefix "inifile" is longer than three characters. The name checked below starts with
    // "/ini", so only the first three characters of the prefix are used.
    EXPECT_NE(GetTempFileNameW(where.c_str(), u"inifile", 0, first), 0u);
    EXPECT_NE(GetTempFileNameW(where.c_str(), u"ini", 0, second), 0u);
    const std::string name = AfxToUtf8(first);
    EXPECT_EQ(name.rfind(folder.path() + "/ini", 0), 0u) << name;
    // Past the folder's slash, the name has a fixed 13 characters: the three prefix characters and
    // ten more. Two calls in a row must still give different names.
    EXPECT_EQ(name.size(), folder.path().size() + 1 + 3 + 6 + 4) << name;
    EXPECT_NE(name, AfxToUtf8(second));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    // The created file must already exist, be empty and be readable and writable by its owner
    // only.
    EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0600));
    // A folder that does not exist makes the call return 0 and leave a failing last error.
    EXPECT_EQ(GetTempFileNameW(u"/nonexistent-folder", u"ini", 0, first), 0u);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(ReplaceFile, NeedsTheReplacedFileOrALinkToWhereItGoes) {
    namespace fs = std::filesystem;
    pinewick::test::TempDir folder("pinewick-replace");
    auto name = [&](const char* file) { return AfxUtf16FromUtf8(folder.file(file)); };
    pinewick::test::WriteBytes(folder.file("new"), "new");
    // The first argument is the file being replaced. When it is missing, the call fails with
    // ERROR_FILE_NOT_FOUND and the replacement file "new" must not be consumed.
    EXPECT_FALSE(
        ReplaceFileW(name("missing").c_str(), name("new").c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(fs::exists(folder.file("new")));

    // A link to a file not made yet gets the file; the link stays.
    fs::create_symlink("made-later", folder.file("link"));
    // The link is relative, so its target "made-later" is resolved in the link's own folder. The
    // content lands there with mode 0600, and the replacement name disappears.
    ASSERT_TRUE(ReplaceFileW(name("link").c_str(), name("new").c_str(), nullptr,
                             REPLACEFILE_WRITE_THROUGH, nullptr, nullptr));
    EXPECT_TRUE(fs::is_symlink(folder.file("link")));
    EXPECT_EQ(pinewick::test::ReadBytes(folder.file("made-later")), "new");
    EXPECT_EQ(fs::status(folder.file("made-later")).permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(folder.file("new")));

    // A loop of links and a folder are refused, and the replacement stays.
    pinewick::test::WriteBytes(folder.file("new"), "new");
    fs::create_symlink("loop-b", folder.file("loop-a"));
    fs::create_symlink("loop-a", folder.file("loop-b"));
    fs::create_directory(folder.file("folder"));
    for (const char* replaced : {"loop-a", "folder"}) {
        EXPECT_FALSE(
            ReplaceFileW(name(replaced).c_str(), name("new").c_str(), nullptr, 0, nullptr, nullptr))
            << replaced;
        EXPECT_TRUE(fs::exists(folder.file("new")));
    }
}

// In these cases the root stays "/" and returns FALSE, and a bare name becomes empty and returns
// TRUE. A trailing slash is stripped alone, as in "/opt/pinewick/", which keeps "pinewick".
// Non-ASCII components are cut the same way.
TEST(PathRemoveFileSpec, RemovesTheLastComponent) {
    struct Case {
        const char16_t* path;
        const char16_t* expected;
        BOOL result;
    } cases[] = {
        {u"/opt/pinewick/pinewick", u"/opt/pinewick", TRUE},
        {u"/pinewick", u"/", TRUE},
        {u"/", u"/", FALSE},
        {u"name", u"", TRUE},
        {u"", u"", FALSE},
        {u"dir/file", u"dir", TRUE},
        {u"/opt/pinewick/", u"/opt/pinewick", TRUE},
        {u"/opt/协同/松鸣", u"/opt/协同", TRUE},
    };
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH];
        // Copied into a writable buffer because PathRemoveFileSpecW shortens the path in place.
        lstrcpynW(buffer, c.path, MAX_PATH);
        EXPECT_EQ(PathRemoveFileSpecW(buffer), c.result) << AfxToUtf8(c.path);
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.expected)) << AfxToUtf8(c.path);
    }
    EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

// --- process snapshot ---------------------------------------------------------

std::vector<PROCESSENTRY32W> Snapshot() {
    // The walk goes the way the single-instance guard uses the API. It sets dwSize before the
    // first call and stops at the first FALSE. The final ERROR_NO_MORE_FILES tells the normal end
    // of the list apart from a failure. A failed snapshot gives an empty list and a failed
    // expectation.
    std::vector<PROCESSENTRY32W> list;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    if (snapshot == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        list.push_back(entry);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(snapshot));
    return list;
}

// A linear search by pid. It gives nullopt when the process is not in the snapshot.
std::optional<PROCESSENTRY32W> EntryOf(const std::vector<PROCESSENTRY32W>& list, pid_t pid) {
    for (const PROCESSENTRY32W& e : list)
        if (e.th32ProcessID == static_cast<DWORD>(pid))
            return e;
    return std::nullopt;
}

// The processes the single-instance guard counts: the program's file name,
// without regard to case.
std::vector<DWORD> CountedAsProgram(const std::vector<PROCESSENTRY32W>& list) {
    std::vector<DWORD> pids;
    // Counts a process only when its whole name equals "pinewick" ignoring case. So "PineWick"
    // counts, but "pinewick-old" does not.
    for (const PROCESSENTRY32W& e : list)
        if (StrCmpIW(e.szExeFile, u"pinewick") == 0)
            pids.push_back(e.th32ProcessID);
    return pids;
}

// Copies of a small program under other names, started from a temporary
// folder and stopped at the end.
class ProcessSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp.path();
        // The sleep program is looked for in both usual locations. Copies run it for 60 seconds,
        // long enough to outlast each test.
        source = fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
        ASSERT_TRUE(fs::exists(source));
    }
    void TearDown() override {
        // Each copy is killed and then reaped, so none of them outlives its test.
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t Start(const std::string& name) {
        fs::path exe = dir / name;
        // Each copy gets its own file name in the temporary folder, and the snapshot reports that
        // name. copy_file fails on an existing file, so a name can be started only once per test.
        fs::copy_file(source, exe);
        std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("60"), nullptr};
        pid_t pid = 0;
        // posix_spawn returns once the child has replaced itself with the copy.
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        children.push_back(pid);
        return pid;
    }

    TempDir temp{"pinewick-snapshot"};
    fs::path dir, source;
    std::vector<pid_t> children;
};

TEST_F(ProcessSnapshotTest, ListsTheTestProcessByItsExecutableName) {
    std::vector<PROCESSENTRY32W> list = Snapshot();
    std::optional<PROCESSENTRY32W> self = EntryOf(list, getpid());
    ASSERT_TRUE(self.has_value());
    // szExeFile holds the bare file name without its folder. The parent pid and the pid agree with
    // what POSIX reports for the test process.
    EXPECT_EQ(std::u16string(self->szExeFile), u"test_platform_win");
    EXPECT_EQ(self->th32ParentProcessID, static_cast<DWORD>(getppid()));
    EXPECT_EQ(self->dwSize, sizeof(PROCESSENTRY32W));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST_F(ProcessSnapshotTest, ListsACopyUnderItsOwnName) {
    // The names differ only in case, carry a suffix, or use non-ASCII characters, which exercises
    // every branch of the name match.
    pid_t lower = Start("pinewick");
    pid_t upper = Start("PineWick");
    pid_t other = Start("pinewick-old");
    pid_t chinese = Start("松鸣");
    std::vector<PROCESSENTRY32W> list = Snapshot();
    struct Case {
        pid_t pid;
        const char16_t* name;
        bool counted;
    } cases[] = {{lower, u"pinewick", true},
                 {upper, u"PineWick", true},
                 {other, u"pinewick-old", false},
                 {chinese, u"松鸣", false}};
    std::vector<DWORD> counted = CountedAsProgram(list);
    for (const Case& c : cases) {
        std::optional<PROCESSENTRY32W> e = EntryOf(list, c.pid);
        ASSERT_TRUE(e.has_value()) << AfxToUtf8(c.name);
        EXPECT_EQ(std::u16string(e->szExeFile), std::u16string(c.name));
        // posix_spawn makes every copy a direct child of the test process.
        EXPECT_EQ(e->th32ParentProcessID, static_cast<DWORD>(getpid()));
        bool isCounted =
            std::find(counted.begin(), counted.end(), static_cast<DWORD>(c.pid)) != counted.end();
        EXPECT_EQ(isCounted, c.counted) << AfxToUtf8(c.name);
    }
}

TEST_F(ProcessSnapshotTest, ACopyWhoseFileWasReplacedKeepsItsName) {
    // An update replaces the file while the old copy still runs.
    pid_t pid = Start("pinewick");
    // The file is deleted while the copy still runs. The snapshot must still report the copy's
    // original name.
    fs::remove(dir / "pinewick");
    std::optional<PROCESSENTRY32W> e = EntryOf(Snapshot(), pid);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(std::u16string(e->szExeFile), u"pinewick");
}

TEST_F(ProcessSnapshotTest, OnlyThisUsersProcessesAreListed) {
    // On a machine shared by several users, each runs a copy of their own.
    if (geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root and setpriv to start a copy as nobody";
    pid_t mine = Start("pinewick");
    fs::path exe = dir / "theirs" / "pinewick";
    fs::create_directories(exe.parent_path());
    fs::copy_file(source, exe);
    // The folder is opened up so that the user nobody can reach and run the copy inside it.
    fs::permissions(dir, fs::perms(0755));
    // setpriv switches to nobody, drops the supplementary groups, and then runs the copy with the
    // argument 60.
    std::vector<char*> argv{const_cast<char*>("setpriv"),
                            const_cast<char*>("--reuid=nobody"),
                            const_cast<char*>("--regid=nogroup"),
                            const_cast<char*>("--clear-groups"),
                            const_cast<char*>(exe.c_str()),
                            const_cast<char*>("60"),
                            nullptr};
    pid_t theirs = 0;
    ASSERT_EQ(posix_spawn(&theirs, "/usr/bin/setpriv", nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(theirs);
    // Until setpriv has become the copy.
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(theirs) + "/exe") != exe;
         ++i)
        usleep(10000);
    ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(theirs) + "/exe"), exe);

    std::vector<DWORD> counted = CountedAsProgram(Snapshot());
    // Both processes are named pinewick, but only the one owned by the test's user may be counted.
    EXPECT_EQ(counted, std::vector<DWORD>{static_cast<DWORD>(mine)});
}

TEST_F(ProcessSnapshotTest, RejectsBadArguments) {
    // A snapshot with no flags is refused.
    EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    entry.dwSize = 4; // the caller forgot to set the size
    // A dwSize other than sizeof(PROCESSENTRY32W) makes the first call fail with
    // ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(snapshot));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

// --- the user's language -------------------------------------------------------

struct LocaleCase {
    const char* lcAll; // null: unset
    const char* lcMessages;
    const char* lang;
    LANGID expected;
};

class UserLanguageTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    // Each variable's value is saved, or nullopt when it is unset. TearDown can then restore
    // exactly what was there, including unsetting a variable.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved.size(); ++i)
            Set(kNames[i], saved[i] ? saved[i]->c_str() : nullptr);
    }
    // A null value unsets the variable, and any other value overwrites it.
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
};

TEST_P(UserLanguageTest, FollowsTheLocale) {
    const LocaleCase& c = GetParam();
    // All three variables are set in every case, so no value from an earlier case can affect this
    // one.
    Set("LC_ALL", c.lcAll);
    Set("LC_MESSAGES", c.lcMessages);
    Set("LANG", c.lang);
    EXPECT_EQ(GetUserDefaultLangID(), c.expected);
}

// The cases fix the rules. LC_ALL wins over LC_MESSAGES, which wins over LANG. Empty values are
// skipped. The codeset and an @ modifier are ignored, but zh_TW and zh_CN give different IDs. A
// bare "zh" gives the zh_CN value, and C, POSIX, C.UTF-8 or no locale at all give 0x0409.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLanguageTest,
    ::testing::Values(LocaleCase{nullptr, nullptr, "zh_CN.UTF-8", 0x0804},
                      LocaleCase{nullptr, nullptr, "en_US.UTF-8", 0x0409},
                      LocaleCase{nullptr, nullptr, "en_US", 0x0409},
                      LocaleCase{nullptr, nullptr, "zh_TW.UTF-8", 0x0404},
                      LocaleCase{nullptr, nullptr, "zh_CN.GB18030", 0x0804},
                      LocaleCase{nullptr, nullptr, "de_DE@euro", 0x0407},
                      LocaleCase{nullptr, nullptr, "zh", 0x0804},
                      LocaleCase{nullptr, nullptr, "fr_LU.UTF-8", 0x040c},
                      // LC_ALL before LC_MESSAGES before LANG
                      LocaleCase{"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", 0x0804},
                      LocaleCase{nullptr, "zh_TW.UTF-8", "zh_CN.UTF-8", 0x0404},
                      LocaleCase{"C", nullptr, "zh_CN.UTF-8", 0x0409},
                      // empty variables do not count
                      LocaleCase{"", "zh_TW.UTF-8", "en_US.UTF-8", 0x0404},
                      LocaleCase{"", "", "zh_CN.UTF-8", 0x0804},
                      // no locale, or the C locale: US English
                      LocaleCase{nullptr, nullptr, nullptr, 0x0409},
                      LocaleCase{nullptr, nullptr, "C", 0x0409},
                      LocaleCase{nullptr, nullptr, "POSIX", 0x0409},
                      LocaleCase{nullptr, nullptr, "C.UTF-8", 0x0409}));

// --- resource modules and language libraries ----------------------------------------

const std::string kLanguageLibrary = std::string(PINEWICK_TEST_LIB_DIR) + "/lang/0x0409.so";

// Loads the test language library and makes it the resource module; puts
// the executable's own resources back afterwards.
class LanguageLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Once AfxSetResourceHandle runs, string loads made by the tests look in the language
        // library first.
        library = LoadLibraryW(AfxFromUtf8(kLanguageLibrary));
        ASSERT_NE(library, nullptr) << kLanguageLibrary;
        AfxSetResourceHandle(library);
    }
    void TearDown() override {
        // The executable's handle is restored before the library is freed. A test that has already
        // freed the library sets the handle to null, so FreeLibrary is not called twice.
        AfxSetResourceHandle(AfxGetInstanceHandle());
        if (library) {
            EXPECT_TRUE(FreeLibrary(library));
        }
    }
    HMODULE library = nullptr;
};

TEST_F(LanguageLibraryTest, StringsComeFromTheLibrary) {
    EXPECT_EQ(AfxGetResourceHandle(), library);
    struct Case {
        UINT id;
        const char16_t* expected;
    } cases[] = {
        {IDS_MAIN_TITLE, u"Pinewick Collaboration"},
        {IDS_LOGIN_FAILED, u"Login failed"},
        {IDS_LOGGED_IN, u"已登录"}, // missing there: the executable's own
        {AFX_IDS_APP_TITLE, u"Pinewick"},
    };
    for (const Case& c : cases) {
        CString s;
        EXPECT_TRUE(s.LoadString(c.id)) << c.id;
        EXPECT_EQ(s.str(), std::u16string(c.expected)) << c.id;
    }
    CString s;
    // An id that neither module carries makes LoadString fail.
    EXPECT_FALSE(s.LoadString(4242));
    // Tables the library does not carry come from the executable.
    EXPECT_NE(AfxFindMenu(IDR_MAINFRAME), nullptr);
    EXPECT_NE(AfxFindDialog(IDD_ABOUTBOX), nullptr);
}

TEST_F(LanguageLibraryTest, FormatStringReplacesPlaceholdersLikeTheFramework) {
    CString s;
    // Format string 900 comes from the library. AfxFormatString1 shows '?' where the second
    // argument would go. A null second argument gives empty text. An argument that itself contains
    // "%2" is inserted literally and not expanded again.
    AfxFormatString2(s, 900, u"one", u"two");
    EXPECT_EQ(s.str(), u"two after one (?), 100%");
    AfxFormatString1(s, 900, u"one");
    EXPECT_EQ(s.str(), u"? after one (?), 100%");
    AfxFormatString2(s, 900, u"%2", nullptr);
    EXPECT_EQ(s.str(), u" after %2 (?), 100%");
}

TEST_F(LanguageLibraryTest, ResourceHandleGoesBackToTheExecutable) {
    CString s;
    // The handle can be switched back and forth, and every load follows the current module.
    AfxSetResourceHandle(AfxGetInstanceHandle());
    EXPECT_TRUE(s.LoadString(IDS_MAIN_TITLE));
    EXPECT_EQ(s.str(), u"协同松鸣");
    AfxSetResourceHandle(library);
    EXPECT_TRUE(s.LoadString(IDS_MAIN_TITLE));
    EXPECT_EQ(s.str(), u"Pinewick Collaboration");
    // Unloading the current resource module falls back to the executable.
    EXPECT_TRUE(FreeLibrary(library));
    // Cleared so that TearDown does not free the library a second time.
    library = nullptr;
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    EXPECT_TRUE(s.LoadString(IDS_MAIN_TITLE));
    EXPECT_EQ(s.str(), u"协同松鸣");
}

TEST(LoadLibrary, FilesThatAreNoLibrary) {
    TempDir temp("pinewick-lang");
    const std::string dir = temp.path();
    temp.write("0x0804.so", "not a library");
    // A missing file, a file that is not a library, a folder and an empty path must all fail with
    // ERROR_MOD_NOT_FOUND.
    for (const std::string& path : {dir + "/0x0404.so", dir + "/0x0804.so", dir, std::string()}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(AfxFromUtf8(path)), nullptr) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << path;
    }
    EXPECT_FALSE(FreeLibrary(nullptr));
    // The executable's own handle cannot be freed like a loaded library.
    EXPECT_FALSE(FreeLibrary(AfxGetInstanceHandle()));
}

// --- thread timers --------------------------------------------------------------

struct Fired {
    UINT_PTR id;
    HWND window;
    UINT message;
    bool inModalLoop;
};
// Cleared by each test's SetUp, so counts never include an earlier test's calls.
std::vector<Fired> g_fired;

void CALLBACK RecordTimer(HWND window, UINT message, UINT_PTR id, DWORD) {
    g_fired.push_back(Fired{id, window, message, QApplication::activeModalWidget() != nullptr});
}

// A second callback whose only use is its distinct address, which lets a test see that a replaced
// timer got the new callback.
void CALLBACK OtherTimer(HWND, UINT, UINT_PTR, DWORD) {}

// With inModalLoopOnly set, only the calls made while a modal widget was active are counted.
size_t FiredCount(UINT_PTR id, bool inModalLoopOnly = false) {
    return static_cast<size_t>(std::count_if(g_fired.begin(), g_fired.end(), [&](const Fired& f) {
        return f.id == id && (!inModalLoopOnly || f.inModalLoop);
    }));
}

std::optional<platform::test::TimerInfo> TimerOf(UINT_PTR id) {
    for (const platform::test::TimerInfo& t : platform::test::Timers())
        if (t.id == id)
            return t;
    return std::nullopt;
}

// Runs a modal loop until the timer id has fired `times` times inside it;
// a fallback ends the loop should it never fire.
template <typename Exec> void RunModalUntil(UINT_PTR id, size_t times, Exec exec) {
    // Every 5 ms the watcher closes the active dialog once the timer has fired often enough inside
    // the loop. The 20-second single-shot closes it anyway, so a timer that never fires fails the
    // test instead of hanging it.
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (FiredCount(id, true) >= times)
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->done(0);
    });
    watcher.start();
    QTimer::singleShot(20000, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(0);
    });
    // exec runs the nested modal loop and returns only after one of the timers above has called
    // done.
    exec();
}

class ThreadTimerTest : public ::testing::Test {
protected:
    void SetUp() override { g_fired.clear(); }
    void TearDown() override {
        // Ids the test has already killed just make KillTimer return FALSE here.
        for (UINT_PTR id : ids)
            KillTimer(nullptr, id);
    }
    UINT_PTR Start(UINT_PTR id, UINT ms, TIMERPROC proc = RecordTimer) {
        // Without a window, SetTimer picks a fresh id. The returned id, not the one asked for, is
        // kept for cleanup.
        UINT_PTR fresh = SetTimer(nullptr, id, ms, proc);
        ids.push_back(fresh);
        return fresh;
    }
    std::vector<UINT_PTR> ids;
};

TEST_F(ThreadTimerTest, WithoutAWindowTheIdIsIgnored) {
    // Ids 1 and 2 are asked for, but neither is returned. A second request for 1 starts another
    // timer instead of replacing the first.
    UINT_PTR check = Start(1, 180000);
    UINT_PTR blink = Start(2, 1000);
    UINT_PTR again = Start(1, 180000);
    for (UINT_PTR id : {check, blink, again})
        EXPECT_NE(id, 0u);
    EXPECT_NE(check, 1u);
    EXPECT_NE(blink, 2u);
    EXPECT_NE(check, blink);
    EXPECT_NE(check, again);
    struct Case {
        UINT_PTR id;
        UINT elapse;
    } cases[] = {{check, 180000}, {blink, 1000}, {again, 180000}};
    for (const Case& c : cases) {
        std::optional<platform::test::TimerInfo> t = TimerOf(c.id);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->elapseMs, c.elapse);
        // Periods above the minimum run at exactly the requested length.
        EXPECT_EQ(t->effectiveMs, static_cast<int>(c.elapse));
        EXPECT_EQ(t->proc, &RecordTimer);
    }
}

TEST_F(ThreadTimerTest, TheIdOfARunningTimerReplacesIt) {
    UINT_PTR id = Start(0, 1000);
    // Passing back a returned id replaces that timer. The id stays the same, only one entry
    // remains, and the period and callback become the new ones.
    EXPECT_EQ(SetTimer(nullptr, id, 5000, OtherTimer), id);
    auto all = platform::test::Timers();
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& t) { return t.id == id; }), 1);
    std::optional<platform::test::TimerInfo> t = TimerOf(id);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->elapseMs, 5000u);
    EXPECT_EQ(t->proc, &OtherTimer);
}

TEST_F(ThreadTimerTest, ShortPeriodsRunAtTheMinimum) {
    // A period of 0 is stored as asked but runs every 10 ms.
    std::optional<platform::test::TimerInfo> t = TimerOf(Start(0, 0));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->elapseMs, 0u);
    EXPECT_EQ(t->effectiveMs, 10);
}

TEST_F(ThreadTimerTest, KillTimerStopsOnlyKnownTimers) {
    UINT_PTR id = Start(0, 60000);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(TimerOf(id).has_value());
    // A timer can be killed only once. Id 0 and ids never handed out are refused, and FireTimer
    // cannot fire a killed timer.
    EXPECT_FALSE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, 0));
    EXPECT_FALSE(KillTimer(nullptr, 0x12345));
    EXPECT_FALSE(platform::test::FireTimer(id));
}

TEST_F(ThreadTimerTest, FireTimerRunsTheCallbackNow) {
    UINT_PTR id = Start(0, 180000);
    // FireTimer runs the callback synchronously. The callback gets a null window and WM_TIMER.
    ASSERT_TRUE(platform::test::FireTimer(id));
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].id, id);
    EXPECT_EQ(g_fired[0].window, nullptr);
    EXPECT_EQ(g_fired[0].message, static_cast<UINT>(WM_TIMER));
    EXPECT_FALSE(platform::test::FireTimer(0x12345));
}

TEST_F(ThreadTimerTest, CallbacksRunInsideAMessageBox) {
    platform::test::SetMessageBoxHandler({});
    UINT_PTR id = Start(0, 20);
    // The loop is closed through qobject_cast<QDialog*>, so this test needs MessageBoxW to run a
    // modal QDialog that becomes the active modal widget.
    RunModalUntil(id, 3, [] { MessageBoxW(nullptr, u"运行中", u"Pinewick", MB_OK); });
    EXPECT_GE(FiredCount(id, true), 3u);
}

TEST_F(ThreadTimerTest, CallbacksRunInsideADialogAndStopWhenKilled) {
    UINT_PTR killed = Start(0, 10);
    // This timer is killed before the loop starts. It must never fire during the whole loop.
    EXPECT_TRUE(KillTimer(nullptr, killed));
    UINT_PTR running = Start(0, 20);
    RunModalUntil(running, 3, [] {
        QDialog dialog;
        dialog.exec();
    });
    EXPECT_GE(FiredCount(running, true), 3u);
    EXPECT_EQ(FiredCount(killed), 0u);
}

// A callback that kills its own timer, as the program's timers may do.
UINT_PTR g_selfKilling = 0;
void CALLBACK KillSelf(HWND window, UINT message, UINT_PTR id, DWORD time) {
    RecordTimer(window, message, id, time);
    // The kill happens inside the timer's own callback and must succeed there.
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(ThreadTimerTest, ACallbackMayKillItsOwnTimer) {
    // The 20 ms timer has to fire five times inside the loop. That gives the 10 ms self-killing
    // timer several chances to fire again if its kill did not stop it.
    g_selfKilling = Start(0, 10, KillSelf);
    UINT_PTR running = Start(0, 20);
    RunModalUntil(running, 5, [] {
        QDialog dialog;
        dialog.exec();
    });
    EXPECT_EQ(FiredCount(g_selfKilling), 1u);
    EXPECT_FALSE(TimerOf(g_selfKilling).has_value());
}

// --- giving back idle code ---------------------------------------------------

// The resident KiB of the mapping that holds `address`.
long ResidentKiB(const void* address) {
    // Mapping header lines start with "start-end" in hex. Each header decides whether the
    // following Rss line belongs to the mapping that holds the address. The result is -1 when no
    // mapping holds it.
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<unsigned long>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2)
            inside = at >= start && at < end;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return -1;
}

// The named file's pages that the process maps read-only and never wrote
// are let go; other files' pages stay, and so does what the process wrote:
// its heap, a written private mapping of the file, and one written and then
// made read-only, as the loader makes a library's relocated data.
TEST(HelperProcess, LetsGoOfIdleCodeAndKeepsWhatItWrote) {
    // The file holds 8 MiB of 'x' and backs three private mappings. One is only read, one is
    // written, and one is written and then made read-only.
    const size_t size = 8 << 20;
    const std::string file = (fs::current_path() / "idle-code.bin").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << std::string(size, 'x');
    }
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto* code = static_cast<const char*>(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* written =
        static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    auto* relocated =
        static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    close(fd);
    // The mappings stay valid after the descriptor is closed and the file is removed.
    fs::remove(file);
    ASSERT_NE(code, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    ASSERT_NE(relocated, MAP_FAILED);
    std::vector<char> heap(size, 'y');
    long sum = 0;
    // Touching one byte every 4096 bytes faults in the pages of all three mappings. The writes
    // give the process its own copies of those pages.
    for (size_t i = 0; i < size; i += 4096) {
        sum += code[i];
        written[i] = 'z';
        relocated[i] = 'r';
    }
    ASSERT_EQ(mprotect(relocated, size, PROT_READ), 0);
    // The sum uses the bytes that were read, and 'x' is positive, so the sum must be above zero.
    EXPECT_GT(sum, 0);
    // At least 7 of the 8 MiB read from the file must be resident before anything is given back.
    ASSERT_GT(ResidentKiB(code), 7 * 1024);

    // The test's own code is a mapping of another file. At most a tenth of it may be dropped.
    const void* ownCode = reinterpret_cast<const void*>(&ResidentKiB);
    const long ownResident = ResidentKiB(ownCode);
    platform::helper::GiveBackIdleCode("idle-code.bin");
    // After the call, less than 1 MiB of the read-only mapping may stay. More than 7 MiB must
    // remain in each written mapping and in the heap.
    EXPECT_LT(ResidentKiB(code), 1024) << "the read-only pages stayed";
    EXPECT_GT(ResidentKiB(written), 7 * 1024) << "written pages went";
    EXPECT_GT(ResidentKiB(relocated), 7 * 1024) << "pages written before going read-only went";
    EXPECT_GT(ResidentKiB(heap.data()), 7 * 1024) << "the heap went";
    EXPECT_GE(ResidentKiB(ownCode), ownResident * 9 / 10) << "another file's code went";
    EXPECT_EQ(code[size - 1], 'x'); // mapped again from the file
    EXPECT_EQ(written[4096], 'z');
    EXPECT_EQ(relocated[4096], 'r');
    // The mappings are removed by hand because nothing else unmaps them.
    munmap(const_cast<char*>(code), size);
    munmap(written, size);
    munmap(relocated, size);
}

} // namespace
