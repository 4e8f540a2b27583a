// The registry on real files in temporary folders: values of every type read
// back as written, the size rules of queries, keys without regard to case,
// volatile keys in the runtime folder, damaged hives, whole-file replacement,
// two processes writing at once, the Run keys as autostart entries, and an
// ordinary user's machine-wide changes kept in their own store (run as
// nobody through setpriv).
#include "config/Registry.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Tests a registry that works like the Win32 registry API but keeps its data in text hive files,
// each test running on fresh folders in a temporary directory. RegistryTest::SetUp points HOME,
// the XDG folders and both hive paths into that directory, and TearDown puts the earlier
// environment back. Each test then calls only the registry functions and reads the resulting hive,
// entry and lock files directly. Helpers turn UTF-16 text into raw value bytes, read a value by
// asking for its size and then its data, and spawn outside tools, which receive environ when no
// environment is given. RunKeyTest adds Run-key helpers, and OtherUserTest runs reg_tool as
// another user through setpriv.
extern char** environ;

namespace fs = std::filesystem;

using namespace pinewick::test;

namespace {

// The Run key path. The tests expect its string values to appear as autostart desktop entries
// rather than hive lines, while its default value stays in the hive.
const char16_t kRun[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reinterprets the UTF-16 code units as raw bytes in memory order, two per unit, with no
// terminator added. For example, u"ab" gives 4 bytes.
std::string Bytes(std::u16string_view text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// REG_SZ data as the program passes it: the text and its terminator.
std::string Sz(std::u16string_view text) { return Bytes(text) + std::string(2, '\0'); }

// Passes the string's own size as the data size. An empty std::string still has a non-null data(),
// so Set with "" is the valid zero-length case, unlike the null pointer with size 4 used later.
LSTATUS Set(HKEY key, const char16_t* name, DWORD type, const std::string& data) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size()));
}

// One query's outcome. type and data mean something only when rc is ERROR_SUCCESS.
struct Read {
    LSTATUS rc;
    DWORD type = 0;
    std::string data;
};

// Uses the usual two-call pattern. The first call has no buffer and only learns the size. The
// second fills a buffer of exactly that size, and the string is then resized to whatever size the
// second call reports. A failed first call returns at once with empty data.
Read Get(HKEY key, const char16_t* name) {
    Read r;
    DWORD size = 0;
    r.rc = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size);
    if (r.rc != ERROR_SUCCESS)
        return r;
    r.data.assign(size, '\0');
    r.rc = RegQueryValueExW(key, name, nullptr, &r.type, reinterpret_cast<BYTE*>(r.data.data()),
                            &size);
    r.data.resize(size);
    return r;
}

// Opens with KEY_ALL_ACCESS. A failure is recorded with EXPECT, so the test carries on with a null
// handle instead of stopping. disposition is optional and tells whether the key was new or already
// there.
HKEY Create(HKEY root, const char16_t* path, DWORD options = REG_OPTION_NON_VOLATILE,
            DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key,
                              disposition),
              ERROR_SUCCESS);
    return key;
}

// Sorted file names in a folder. The error_code overload turns a missing folder into an empty list
// instead of an exception.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the permission bits together with the setuid, setgid and sticky bits. If stat fails, st
// stays zeroed and the result is 0.
unsigned Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A line of a key file or hive, or "" when none starts with `start`.
std::string LineStarting(const std::string& text, const std::string& start) {
    // Searches for the last "\n"+start, so the last matching line wins. A match on the very first
    // line is found only by the fallback below. For "A=1\nExec=x\n" and "Exec=", at is 3 and the
    // result is "Exec=x". A last line with no newline runs to the end of the text.
    size_t at = text.rfind("\n" + start, std::string::npos);
    if (at == std::string::npos)
        return text.compare(0, start.size(), start) == 0 ? text.substr(0, text.find('\n')) : "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Looks only in these four fixed folders, not in PATH, and returns "" when none holds an
// executable of that name.
std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0)
            return std::string(dir) + "/" + name;
    return "";
}

// Runs a program, with `env` as its whole environment when given; its exit
// status and standard output.
std::pair<int, std::string> RunProgram(const std::vector<std::string>& argv,
                                       const std::vector<std::string>* env = nullptr) {
    // The child's standard output becomes the pipe's write end. The child closes its copy of the
    // read end so that end does not stay open in the child.
    int out[2];
    if (::pipe(out) != 0)
        return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args, vars;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The replacement environment must end with a null pointer; without env the child inherits
    // this process's environ.
    if (env) {
        for (const std::string& v : *env)
            vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
    }
    pid_t pid = -1;
    int rc =
        posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env ? vars.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reads all output before waitpid, so a child that writes more than the pipe holds is never
    // left blocked.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = -1;
    // When spawning fails, the short-circuit skips waitpid on an invalid pid. A child killed by a
    // signal also reports -1.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid)
        return {-1, text};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// desktop-file-validate's complaints about a file ("" when it passes).
std::string ValidationErrors(const std::string& path) {
    // A missing validator returns a non-empty message, so the test fails instead of passing
    // without any check. Any printed output counts as failure, even with exit status 0.
    const std::string validator = FindProgram("desktop-file-validate");
    if (validator.empty())
        return "desktop-file-validate is missing (scripts/deps.sh installs it)";
    auto [status, output] = RunProgram({validator, path});
    return status == 0 && output.empty() ? "" : "status " + std::to_string(status) + ": " + output;
}

class RegistryTest : public ::testing::Test {
protected:
    // A umask of 022 keeps the later mode checks meaningful. 0644 and 0755 can come from the
    // default, while 0600 and 0700 must be set by the registry itself. The runtime folder is made
    // owner-only, as the XDG spec asks of XDG_RUNTIME_DIR.
    void SetUp() override {
        ::umask(022);
        fs::create_directories(tmp.file("run"));
        fs::permissions(tmp.file("run"), fs::perms::owner_all, fs::perm_options::replace);
        setEnv("HOME", tmp.file("home"));
        setEnv("XDG_CONFIG_HOME", tmp.file("config"));
        // Two system config folders. The root test expects only the first one, xdg, to get the
        // machine-wide autostart entry, and xdg2 never to be created.
        setEnv("XDG_CONFIG_DIRS", tmp.file("xdg") + ":" + tmp.file("xdg2"));
        setEnv("XDG_RUNTIME_DIR", tmp.file("run"));
        setEnv("PINEWICK_REGISTRY_USER", userHive);
        setEnv("PINEWICK_REGISTRY_MACHINE", machineHive);
    }
    // Restores every variable that setEnv touched. Variables that did not exist before the test
    // are unset, not set to "".
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // Records only the first earlier value for each name, so setting a variable twice still
    // restores what it was before the test.
    void setEnv(const std::string& name, const std::string& value) {
        if (!saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::string hiveText() const { return ReadBytes(userHive); }

    // Declared before the paths below, because members are initialized in declaration order and
    // those paths call tmp.file.
    TempDir tmp{"pinewick-registry"};
    const std::string userHive = tmp.file("reg/user/user.reg");
    const std::string machineHive = tmp.file("reg/machine/machine.reg");
    // The tests expect volatile keys in this file under the runtime folder, apart from userHive.
    const std::string volatileHive = tmp.file("run/pinewick/registry/user.reg");
    // Maps each variable's name to its value before the test, or to nullopt if it was unset.
    std::map<std::string, std::optional<std::string>> saved;
};

// --- values ----------------------------------------------------------------------

TEST_F(RegistryTest, EveryTypeReadsBackAsWritten) {
    // The bytes 0 to 255 in order, so every byte value goes through the hex form.
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<char>(i);
    struct Case {
        std::u16string name;
        DWORD type;
        std::string data;
        std::string line; // how the hive shows it
    } cases[] = {
        {u"Server", REG_SZ, Sz(u"http://h:8080/\"x\"\\y 松鸣\n"),
         "\"Server\"=\"http://h:8080/\\\"x\\\"\\\\y 松鸣\\n\""},
        {u"", REG_SZ, Sz(u""), "@=\"\""},
        {u"Interval", REG_DWORD, std::string("\x3c\0\0\x80", 4), "\"Interval\"=dword:8000003c"},
        {u"Big", REG_QWORD, std::string("\1\2\3\4\5\6\7\x88", 8),
         "\"Big\"=hex(b):01,02,03,04,05,06,07,88"},
        {u"Blob", REG_BINARY, all, "\"Blob\"=hex(3):00,01,02,03"},
        {u"Empty", REG_BINARY, "", "\"Empty\"=hex(3):"},
        {u"Odd", REG_SZ, std::string("a\0b", 3), "\"Odd\"=hex(1):61,00,62"},
        {u"Unterminated", REG_SZ, Bytes(u"ab"), "\"Unterminated\"=hex(1):61,00,62,00"},
        {u"Inner nul", REG_SZ, Sz(std::u16string(u"a\0b", 3)), "\"Inner nul\"=hex(1):61,00,00"},
        {u"Lone surrogate", REG_SZ, Sz(u"\xD800"), "\"Lone surrogate\"=hex(1):00,d8,00,00"},
        {u"Multi", REG_MULTI_SZ, Bytes(std::u16string(u"a\0b\0\0", 5)),
         "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {u"Short dword", REG_DWORD, "\1\2\3", "\"Short dword\"=hex(4):01,02,03"},
        {u"q\"b\\s\tt", REG_EXPAND_SZ, Sz(u"%T%"),
         "\"q\\\"b\\\\s\\tt\"=hex(2):25,00,54,00,25,00,00,00"},
        {u"None", REG_NONE, "", "\"None\"=hex(0):"},
    };
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Types");
    for (const Case& c : cases)
        ASSERT_EQ(Set(key, c.name.c_str(), c.type, c.data), ERROR_SUCCESS);
    RegCloseKey(key);
    // Once as written, once more after another change rewrote the hive from
    // what was read back.
    for (int pass = 0; pass < 2; ++pass) {
        HKEY again = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick\\Types", 0, KEY_ALL_ACCESS,
                                &again),
                  ERROR_SUCCESS);
        // The hive is read once per pass, and each case's line must be found in it.
        const std::string text = hiveText();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            Read r = Get(again, c.name.c_str());
            ASSERT_EQ(r.rc, ERROR_SUCCESS);
            EXPECT_EQ(r.type, c.type);
            EXPECT_EQ(r.data, c.data);
            EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
        }
        // Writing an unrelated value rewrites the hive from the parsed values. The second pass
        // therefore checks data that went through parse and write once more.
        EXPECT_EQ(Set(again, u"Other", REG_DWORD, std::string(4, '\1')), ERROR_SUCCESS);
        RegCloseKey(again);
    }
}

TEST_F(RegistryTest, RandomNamesAndDataSurviveEachRewrite) {
    // Every change rewrites the hive from what was read back, so each value
    // goes through the file's text many times.
    std::mt19937 random(11);
    // Mixes hive syntax characters, control characters, two non-ASCII characters and one surrogate
    // pair, stored as two units at indices 20 and 21 of the 22-unit string.
    const std::u16string alphabet = u"aZ09 \"\\@=[];#\t\n\r\x01\x7f\u00e9\u677e\U0001F332";
    std::map<std::u16string, std::pair<std::u16string, std::pair<DWORD, std::string>>> written;
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Random");
    // Never yields half a pair. For example, at=21 lands on the low surrogate, steps back to 20,
    // and takes both units.
    auto piece = [&]() { // a character, or both halves of a surrogate pair
        size_t at = random() % alphabet.size();
        if (alphabet[at] >= 0xDC00 && alphabet[at] <= 0xDFFF)
            --at;
        return alphabet.substr(at, alphabet[at] >= 0xD800 && alphabet[at] <= 0xDBFF ? 2 : 1);
    };
    for (int i = 0; i < 150; ++i) {
        std::u16string name;
        // A name has 0 to 11 pieces, so the empty name, which is the default value, also comes up.
        for (size_t n = random() % 12; n > 0; --n)
            name += piece();
        // Folds ASCII letters only, the same case rule the key test relies on.
        std::u16string folded = name;
        for (char16_t& c : folded)
            c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        // REG_SZ appears twice to double its share. 0x1234 is a type number outside the named ones
        // and must still round-trip.
        const DWORD types[] = {REG_SZ, REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, 0x1234};
        DWORD type = types[random() % 6];
        std::string data;
        // Half of the REG_SZ values are well-formed terminated text. The rest, like the other
        // types, are random bytes: always 4 for REG_DWORD, otherwise 0 to 19.
        if (type == REG_SZ && random() % 2) {
            std::u16string text;
            for (size_t n = random() % 20; n > 0; --n)
                text += piece();
            data = Sz(text);
        } else {
            for (size_t n = type == REG_DWORD ? 4 : random() % 20; n > 0; --n)
                data += static_cast<char>(random() & 0xFF);
        }
        ASSERT_EQ(Set(key, name.c_str(), type, data), ERROR_SUCCESS);
        // A later name that differs only in ASCII case overwrites the same entry, so the map keeps
        // the last data and spelling for each value.
        written[folded] = {name, {type, data}}; // names that differ in case are one value
    }
    // Checked after all 150 writes. Each value has by then been rewritten by every later Set.
    for (const auto& [folded, value] : written) {
        Read r = Get(key, value.first.c_str());
        // The folded length is the failure message because the names may not print.
        EXPECT_EQ(r.rc, ERROR_SUCCESS) << folded.size();
        EXPECT_EQ(r.type, value.second.first) << folded.size();
        EXPECT_EQ(r.data, value.second.second) << folded.size();
    }
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueriesFollowTheSizeRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
    // "abc" is 3 code units plus a terminator, so 4 units, which is 8 bytes.
    const std::string value = Sz(u"abc"); // 8 bytes
    ASSERT_EQ(Set(key, u"Name", REG_SZ, value), ERROR_SUCCESS);
    // A size of kNull stands for passing no size pointer. size then keeps kNull, so sizeAfter
    // kNull means the size was left untouched.
    constexpr DWORD kNull = 0xFFFFFFFF;
    struct Case {
        bool buffer;
        DWORD size; // kNull: no size pointer
        bool typeWanted;
        LSTATUS rc;
        DWORD sizeAfter;
        bool written;
    } cases[] = {
        {false, 0, true, ERROR_SUCCESS, 8, false},
        {false, 3, false, ERROR_SUCCESS, 8, false},
        {false, kNull, true, ERROR_SUCCESS, kNull, false},
        {true, 0, true, ERROR_MORE_DATA, 8, false},
        {true, 7, false, ERROR_MORE_DATA, 8, false},
        {true, 8, true, ERROR_SUCCESS, 8, true},
        {true, 100, true, ERROR_SUCCESS, 8, true},
        {true, kNull, true, ERROR_INVALID_PARAMETER, kNull, false},
    };
    // A buffer of 16 '#' bytes shows whether anything was written beyond the 8 data bytes. For
    // example, a size of 7 with a buffer must give ERROR_MORE_DATA, report 8, and leave all 16
    // bytes unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buffer << " " << c.size << " " << c.typeWanted);
        std::string buffer(16, '#');
        DWORD size = c.size, type = 99;
        LSTATUS rc = RegQueryValueExW(key, u"Name", nullptr, c.typeWanted ? &type : nullptr,
                                      c.buffer ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr,
                                      c.size == kNull ? nullptr : &size);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.typeWanted) {
            // type is filled in whenever the call gets past parameter checks, including
            // ERROR_MORE_DATA.
            EXPECT_EQ(type, rc == ERROR_INVALID_PARAMETER ? 99u : DWORD(REG_SZ));
        }
        EXPECT_EQ(buffer.substr(0, 8), c.written ? value : std::string(8, '#'));
        EXPECT_EQ(buffer.substr(8), std::string(8, '#')) << "written past the data";
    }
    // A non-null reserved pointer is rejected on its own, even when every other argument is valid.
    DWORD reserved = 0, size = 16, type = 99;
    BYTE buffer[16];
    EXPECT_EQ(RegQueryValueExW(key, u"Name", &reserved, &type, buffer, &size),
              ERROR_INVALID_PARAMETER);
    // A missing value leaves the caller's size and type exactly as they were.
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(type, 99u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, KeysIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
    DWORD disposition = 0;
    // Options 0 is REG_OPTION_NON_VOLATILE.
    HKEY first = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Settings", 0, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(Set(first, u"Server", REG_SZ, Sz(u"a")), ERROR_SUCCESS);

    // Leading, trailing and doubled backslashes are skipped and ASCII case is ignored, so this
    // opens the key created above.
    HKEY second = Create(HKEY_CURRENT_USER, u"\\SOFTWARE\\\\pinewick\\SETTINGS\\", 0, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Get(second, u"SERVER").data, Sz(u"a"));
    // Writes over the same value as "Server" under another spelling. The checks below show that
    // the hive keeps the first spelling.
    ASSERT_EQ(Set(second, u"server", REG_SZ, Sz(u"b")), ERROR_SUCCESS);
    EXPECT_EQ(Get(first, u"Server").data, Sz(u"b"));

    HKEY sub = Create(second, u"Sub\\Deeper", 0, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    HKEY top = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"sOfTwArE", 0, KEY_READ, &top), ERROR_SUCCESS);
    const std::string text = hiveText();
    // The new subkey's path uses the first spelling of its existing parents, not the SETTINGS
    // spelling of the handle it was made through.
    EXPECT_NE(text.find("\n[Software\\Pinewick\\Settings\\Sub\\Deeper]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"Server\"=\"b\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("server"), std::string::npos) << text;
    EXPECT_EQ(text.find("SETTINGS"), std::string::npos) << text;
    for (HKEY key : {first, second, sub, top})
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeysValuesAndHandlesGiveTheirErrors) {
    // Starts as a non-null dummy so the check below shows that a failed open sets the result to
    // nullptr.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nowhere", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // A null result pointer is rejected before anything is created.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // Key names: at most 255 characters, no control characters.
    HKEY named = nullptr;
    // 255 characters is the longest key name accepted, as the success below shows.
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, std::u16string(256, u'k').c_str(), &named),
              ERROR_BADKEY);
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Bad\nName", &named), ERROR_BADKEY);
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, std::u16string(255, u'k').c_str(), &named),
              ERROR_SUCCESS);
    RegCloseKey(named);

    key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
    EXPECT_EQ(Get(key, u"Missing").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"Missing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Set(key, u"Here", REG_SZ, Sz(u"x")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"HERE"), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, u"Here").rc, ERROR_FILE_NOT_FOUND);
    // Zero-length data with a non-null pointer is valid. A null pointer with a non-zero size is
    // not.
    EXPECT_EQ(Set(key, u"Null data", REG_BINARY, std::string()), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Null data", 0, REG_BINARY, nullptr, 4),
              ERROR_INVALID_PARAMETER);

    // Handles check what they were opened for.
    HKEY reader = nullptr, writer = nullptr;
    // reader cannot write, delete or create subkeys. writer, opened with KEY_SET_VALUE only,
    // cannot query.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick", 0, KEY_READ, &reader),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick", 0, KEY_SET_VALUE, &writer),
              ERROR_SUCCESS);
    EXPECT_EQ(Set(reader, u"X", REG_SZ, Sz(u"x")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, u"Null data"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get(writer, u"Null data").rc, ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(reader, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    RegCloseKey(writer);

    // A key taken away under its handle.
    fs::remove(userHive);
    // The open handle now reports its key as deleted, and writes through it do not bring the hive
    // file back.
    EXPECT_EQ(Get(key, u"Null data").rc, ERROR_KEY_DELETED);
    EXPECT_EQ(Set(key, u"X", REG_SZ, Sz(u"x")), ERROR_KEY_DELETED);
    EXPECT_FALSE(fs::exists(userHive));

    // Closed, made-up and predefined handles.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle already closed, a null handle and a made-up number all give ERROR_INVALID_HANDLE
    // from every call. Closing a second time gives the same error.
    for (HKEY bad : {key, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x12345)}) {
        EXPECT_EQ(Get(bad, u"X").rc, ERROR_INVALID_HANDLE);
        EXPECT_EQ(Set(bad, u"X", REG_SZ, Sz(u"x")), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(bad, u"X"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        HKEY sub = nullptr;
        EXPECT_EQ(RegOpenKeyExW(bad, u"A", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
    }
    // Closing a predefined root succeeds, and the root stays usable, including for values stored
    // on the root key itself.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(Set(HKEY_CURRENT_USER, u"At the root", REG_SZ, Sz(u"r")), ERROR_SUCCESS);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, u"at the ROOT").data, Sz(u"r"));
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TestsCanMakeEachStepFail) {
    using namespace platform::test;
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
    // Each pass arms one failure point. Only the matching step should return the chosen error,
    // while the other two steps succeed.
    for (DWORD fault : {kRegistryFaultOpen, kRegistryFaultWrite, kRegistryFaultDelete}) {
        SCOPED_TRACE(fault);
        // Kept and Gone are written again on every pass, so each pass starts from the same values.
        ASSERT_EQ(Set(key, u"Kept", REG_SZ, Sz(u"k")), ERROR_SUCCESS);
        ASSERT_EQ(Set(key, u"Gone", REG_SZ, Sz(u"g")), ERROR_SUCCESS);
        // The subkey name is derived from the fault number, so each pass creates a new key and the
        // open step really creates one.
        const std::u16string sub = u"Sub" + std::u16string(1, static_cast<char16_t>(u'0' + fault));
        SetRegistryFault(fault, ERROR_ACCESS_DENIED);
        HKEY opened = nullptr;
        const LSTATUS open = RegCreateKeyW(key, sub.c_str(), &opened);
        const LSTATUS set = Set(key, u"Kept", REG_SZ, Sz(u"changed"));
        const LSTATUS del = RegDeleteValueW(key, u"Gone");
        // The failure is disarmed before any checks, so the reads below run normally.
        SetRegistryFault(0, ERROR_SUCCESS);
        const auto failed = [&](DWORD step) { return fault == step; };
        EXPECT_EQ(open, failed(kRegistryFaultOpen) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
        EXPECT_EQ(set, failed(kRegistryFaultWrite) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
        EXPECT_EQ(del, failed(kRegistryFaultDelete) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
        // A failed step changed nothing.
        HKEY check = nullptr;
        EXPECT_EQ(RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &check),
                  failed(kRegistryFaultOpen) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
        EXPECT_EQ(Get(key, u"Kept").data, Sz(failed(kRegistryFaultWrite) ? u"k" : u"changed"));
        EXPECT_EQ(Get(key, u"Gone").rc,
                  failed(kRegistryFaultDelete) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        for (HKEY h : {opened, check})
            if (h)
                RegCloseKey(h);
    }
    RegCloseKey(key);
}

// --- volatile keys -----------------------------------------------------------------

TEST_F(RegistryTest, VolatileKeysLiveInTheRuntimeFolder) {
    HKEY persisted = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
    ASSERT_EQ(Set(persisted, u"Kept", REG_SZ, Sz(u"k")), ERROR_SUCCESS);
    DWORD disposition = 0;
    HKEY session = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Session", REG_OPTION_VOLATILE,
                          &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    ASSERT_EQ(Set(session, u"Token", REG_SZ, Sz(u"t")), ERROR_SUCCESS);

    // The first volatile key creates its own file under the runtime folder. The checks below show
    // that volatile and persistent keys never share a file.
    ASSERT_TRUE(fs::exists(volatileHive));
    const std::string volatileText = ReadBytes(volatileHive);
    EXPECT_NE(volatileText.find("[Software\\Pinewick\\Session]\n\"Token\"=\"t\"\n"),
              std::string::npos)
        << volatileText;
    EXPECT_EQ(volatileText.find("Kept"), std::string::npos);
    EXPECT_EQ(hiveText().find("Session"), std::string::npos);
    // The volatile hive and its folder are owner-only, like the user hive.
    EXPECT_EQ(Mode(volatileHive), 0600u);
    EXPECT_EQ(Mode(tmp.file("run/pinewick/registry")), 0700u);

    // Opened again (as non-volatile too) it is the same volatile key.
    HKEY again = Create(HKEY_CURRENT_USER, u"SOFTWARE\\pinewick\\session", 0, &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(Get(again, u"Token").data, Sz(u"t"));
    ASSERT_EQ(Set(again, u"Second", REG_DWORD, std::string(4, '\2')), ERROR_SUCCESS);
    EXPECT_NE(ReadBytes(volatileHive).find("Second"), std::string::npos);
    EXPECT_EQ(hiveText().find("Second"), std::string::npos);

    // Below a volatile key only volatile keys.
    HKEY child = nullptr;
    // A non-volatile child under a volatile key is refused. RegCreateKeyW, which creates
    // non-volatile keys, is refused too, even when it would only create the missing A on the way.
    EXPECT_EQ(RegCreateKeyExW(session, u"Child", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Pinewick\\Session\\A\\B", &child),
              ERROR_CHILD_MUST_BE_VOLATILE);
    child = Create(session, u"Child", REG_OPTION_VOLATILE);

    // Keys made on the way to a volatile key are volatile too.
    HKEY fresh = Create(HKEY_CURRENT_USER, u"Software\\Fresh\\Deep", REG_OPTION_VOLATILE);
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Fresh\\Other", &child),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(hiveText().find("Fresh"), std::string::npos);

    // The session ends: the volatile keys are gone, the rest stays.
    fs::remove(volatileHive);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick\\Session", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(session, u"Token").rc, ERROR_KEY_DELETED);
    EXPECT_EQ(Get(persisted, u"Kept").data, Sz(u"k"));
    for (HKEY key : {persisted, session, again, child, fresh})
        RegCloseKey(key);
}

// --- damaged hives -------------------------------------------------------------------

TEST_F(RegistryTest, DamagedHivesReadWhatTheyCanAndStayWritable) {
    // Each line tests one kind of damage. A comment, CRLF endings and spaces around the = are
    // tolerated, and hex digits may be in either case. The second section differs only in case, so
    // Later joins the same key. Values before any section, under an unclosed or control-character
    // header, or with bad escapes, stray text, bad digits, wrong lengths, invalid UTF-8, an inner
    // NUL or a cut-off last string are dropped.
    const std::string mixed = "; hand-edited\r\n"
                              "\"Stray\"=\"before any key\"\n"
                              "[Software\\Pinewick]\n"
                              "  \"Good\" = \"yes\"  \r\n"
                              "\"BadEscape\"=\"a\\qb\"\n"
                              "\"Unclosed=\"x\"\n"
                              "\"Trailing\"=\"x\" junk\n"
                              "\"Letters\"=dword:0000zz00\n"
                              "\"ShortDword\"=dword:1\n"
                              "\"HalfByte\"=hex(3):01,0\n"
                              "\"NoType\"=hex():01\n"
                              "\"Count\"=dword:00000007\n"
                              "garbage line\n"
                              "\"BadUtf8\"=\"\xC3\x28\"\n"
                              "\"NulInside\"=\"a\\x00b\"\n"
                              "\"Bin\"=hex(3):0a,0B\n"
                              "[Software\\Broken\n"
                              "\"Lost\"=\"under a broken section\"\n"
                              "[Software\\Ctl\x01Key]\n"
                              "\"AlsoLost\"=\"x\"\n"
                              "[software\\PINEWICK]\n"
                              "\"Later\"=\"x\"\n"
                              "\"Cut\"=\"the last line has no end";
    // 5000 random bytes from a fixed seed. No key is expected to survive in them.
    std::string binary;
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>(random() & 0xFF);
    // Grows just past 4u << 20, which is 4194304 bytes. The case expects a hive that large to
    // yield nothing, even though every line in it is well-formed.
    std::string oversized = "[Software\\Pinewick]\n";
    while (oversized.size() <= (4u << 20))
        oversized += "\"Good\"=\"yes\"\n";
    struct Case {
        const char* what;
        std::string text;
        std::map<std::u16string, std::string> readable;
    } cases[] = {
        {"mixed",
         mixed,
         {{u"Good", Sz(u"yes")},
          {u"Count", std::string("\7\0\0\0", 4)},
          {u"Bin", "\x0a\x0b"},
          {u"Later", Sz(u"x")}}},
        {"random bytes", binary, {}},
        {"over 4 MiB", oversized, {}},
        {"empty", "", {}},
    };
    // These must be missing in every case, both before and after the rewrite.
    const char16_t* unreadable[] = {
        u"Stray",  u"BadEscape", u"Unclosed",  u"Trailing", u"Letters",  u"ShortDword", u"HalfByte",
        u"NoType", u"BadUtf8",   u"NulInside", u"Lost",     u"AlsoLost", u"Cut"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(fs::path(userHive).parent_path());
        WriteBytes(userHive, c.text);
        // Removes any .bad copy from the previous case, so the check below sees only this case's
        // copy.
        fs::remove(userHive + ".bad");
        HKEY key = nullptr;
        LSTATUS opened =
            RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick", 0, KEY_ALL_ACCESS, &key);
        // When nothing can be read, the key does not exist either, so it is created, which writes
        // over the damaged hive.
        if (c.readable.empty()) {
            EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND);
            key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
        }
        ASSERT_NE(key, nullptr);
        // The second pass runs after a write. It shows the rewrite kept every readable value and
        // did not bring back any unreadable one.
        for (int pass = 0; pass < 2; ++pass) { // as found, then after a write
            for (const auto& [name, data] : c.readable)
                EXPECT_EQ(Get(key, name.c_str()).data, data);
            for (const char16_t* name : unreadable)
                EXPECT_EQ(Get(key, name).rc, ERROR_FILE_NOT_FOUND);
            if (pass == 0) {
                ASSERT_EQ(Set(key, u"New", REG_SZ, Sz(u"n")), ERROR_SUCCESS);
            }
        }
        EXPECT_EQ(Get(key, u"New").data, Sz(u"n"));
        // What could not be read is kept beside the hive.
        if (!c.text.empty()) {
            EXPECT_EQ(ReadBytes(userHive + ".bad"), c.text);
        }
        RegCloseKey(key);
        // Removed so that the next case starts from its own text.
        fs::remove(userHive);
    }
}

TEST_F(RegistryTest, DamagedHivesNeverCrashTheReader) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Fuzz");
    ASSERT_EQ(Set(key, u"Text", REG_SZ, Sz(u"some text \"quoted\" \\ 松")), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Number", REG_DWORD, std::string("\1\2\3\4", 4)), ERROR_SUCCESS);
    ASSERT_EQ(Set(key, u"Blob", REG_BINARY, std::string(40, '\x5a')), ERROR_SUCCESS);
    const std::string good = hiveText();
    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        std::string text = good;
        // Each round applies 1 to 4 edits to the good text. An edit either replaces one byte, cuts
        // the text at a point, or inserts 1 to 4 copies of a random byte. at can equal the size,
        // so a cut there changes nothing and an insert appends.
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
            size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0:
                if (at < text.size())
                    text[at] = static_cast<char>(random() & 0xFF);
                break;
            case 1:
                text.resize(at);
                break;
            default:
                text.insert(at, 1 + random() % 4, static_cast<char>(random() & 0xFF));
            }
        }
        // The damaged file is written directly under the handle, which stays open across all
        // rounds.
        WriteBytes(userHive, text);
        for (const char16_t* name : {u"Text", u"Number", u"Blob"}) {
            Read r = Get(key, name);
            // A damaged hive may lose the value or the whole key, but a read must not fail in any
            // other way.
            EXPECT_TRUE(r.rc == ERROR_SUCCESS || r.rc == ERROR_FILE_NOT_FOUND ||
                        r.rc == ERROR_KEY_DELETED)
                << r.rc;
            // A value can never be longer than the file it came from, a limit on any length taken
            // from damaged text.
            EXPECT_LE(r.data.size(), text.size());
        }
    }
    RegCloseKey(key);
}

// --- whole-file replacement and two writers --------------------------------------------

TEST_F(RegistryTest, WritesReplaceTheHiveWhole) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick");
    for (int i = 0; i < 50; ++i) {
        // The names are V, a letter, then 1 or 2 x's. For example, i=0 gives "VAx" and i=27 gives
        // "VBxx", so all 50 names differ.
        std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                              std::u16string(static_cast<size_t>(i / 26 + 1), u'x');
        ASSERT_EQ(Set(key, name.c_str(), REG_DWORD, std::string(4, static_cast<char>(i))),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
    // The folders it made are the user's only, and nothing is left beside
    // the hive but its lock.
    EXPECT_EQ(Names(tmp.file("reg/user")), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    EXPECT_EQ(Mode(userHive), 0600u);
    EXPECT_EQ(Mode(tmp.file("reg/user")), 0700u);
    EXPECT_EQ(Mode(tmp.file("reg")), 0700u);
}

// Widens the ASCII text "p<process>-<i>" to UTF-16. For example, (1, 7) gives u"p1-7". The
// range-for walks a temporary std::string, which lives until the loop ends.
std::u16string RaceName(int process, int i) {
    std::u16string name;
    for (char c : "p" + std::to_string(process) + "-" + std::to_string(i))
        name += static_cast<char16_t>(c);
    return name;
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNoValue) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Pinewick\\Race");
    ASSERT_EQ(Set(key, u"Before", REG_SZ, Sz(u"b")), ERROR_SUCCESS);
    // Each of the two children writes this many distinct values.
    constexpr int kEach = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // Each child inherits the open key handle and writes its own values. Its exit status
        // counts failed writes, capped at 100 to fit in an exit code. _exit skips atexit handlers
        // and the test framework's cleanup in the child.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                failures += Set(key, RaceName(p, i).c_str(), REG_DWORD, std::string(4, '\0')) != 0;
            }
            ::_exit(failures > 100 ? 100 : failures);
        }
        children.push_back(pid);
    }
    // Meanwhile a reader always finds a whole hive.
    int running = 2, unreadable = 0;
    // The parent keeps reading Before while the children write. Any failed read means it saw a
    // partly written or missing hive.
    while (running > 0) {
        unreadable += Get(key, u"Before").rc != ERROR_SUCCESS;
        for (pid_t& pid : children) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                // Zero marks a child that has already been reaped, so it is not waited for again.
                pid = 0;
                --running;
            }
        }
    }
    EXPECT_EQ(unreadable, 0);
    int found = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kEach; ++i)
            found += Get(key, RaceName(p, i).c_str()).rc == ERROR_SUCCESS;
    // All 400 values must be present, so no rewrite by one child dropped a value written by the
    // other.
    EXPECT_EQ(found, 2 * kEach);
    RegCloseKey(key);
}

// --- Run keys --------------------------------------------------------------------------

class RunKeyTest : public RegistryTest {
protected:
    // Opens the Run key with query and set rights only, enough for every Run-key test.
    HKEY openRun(HKEY root) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, kRun, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        return key;
    }
    // The user's autostart folder under XDG_CONFIG_HOME.
    std::string userAutostart() const { return tmp.file("config/autostart"); }
};

TEST_F(RunKeyTest, ValuesAreAutostartEntriesThatReadBackAsWritten) {
    // The Run key opens even when the hive has no such section.
    HKEY run = openRun(HKEY_CURRENT_USER); // there even in an empty hive
    ASSERT_NE(run, nullptr);
    const std::u16string program = u"\"/opt/pine wick/松鸣/pinewick\"";
    // TryExec, a plain string, names the program as it is: only the key
    // file's own escapes.
    const std::string tryExec = "TryExec=/opt/pine wick/松鸣/pinewick";
    // exec and tryExec are the entry's lines as the file holds them. For example, the $pine
    // argument is quoted, its $ gets a backslash as Exec quoting needs, and that backslash is then
    // doubled by the key file's escaping, giving \\$pine. A % becomes %%, a tab separates
    // arguments, and arguments with backquotes or single quotes are quoted. Leading and trailing
    // spaces of the command are dropped.
    struct Case {
        std::u16string command;
        std::string exec, tryExec; // as the entry's lines show them
    } cases[] = {
        {program, "Exec=\"/opt/pine wick/松鸣/pinewick\"", tryExec},
        {program + u" /autorun", "Exec=\"/opt/pine wick/松鸣/pinewick\" /autorun", tryExec},
        {u"\"/opt/100% $pine\" -x", "Exec=\"/opt/100%% \\\\$pine\" -x", "TryExec=/opt/100% $pine"},
        {program + u" -s 50% \"a \\\"q\\\" b\" $HOME back\\slash \"\"",
         "Exec=\"/opt/pine wick/松鸣/pinewick\" -s 50%% \"a \\\\\"q\\\\\" b\" \"\\\\$HOME\" "
         "\"back\\\\\\\\slash\" \"\"",
         tryExec},
        {u"/usr/bin/pinewick --tab\t`x` 'y'",
         "Exec=/usr/bin/pinewick --tab \"\\\\`x\\\\`\" \"'y'\"", "TryExec=/usr/bin/pinewick"},
        {u" \"C:\\Program Files\\P.exe\"  \"a\\\\\" ",
         "Exec=\"C:\\\\\\\\Program Files\\\\\\\\P.exe\" \"a\\\\\\\\\"",
         "TryExec=C:\\\\Program Files\\\\P.exe"},
    };
    // The value name Pinewick gives the file pinewick.desktop. Each case below rewrites this same
    // file.
    const std::string entry = userAutostart() + "/pinewick.desktop";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        ASSERT_EQ(Set(run, u"Pinewick", REG_SZ, Sz(c.command)), ERROR_SUCCESS);
        const std::string text = ReadBytes(entry);
        // Two properties are checked at once: the Exec line must pass the validator, and the
        // registry must read the exact command back.
        EXPECT_EQ(LineStarting(text, "Exec="), c.exec) << text;
        EXPECT_EQ(LineStarting(text, "TryExec="), c.tryExec) << text;
        EXPECT_EQ(ValidationErrors(entry), "");
        Read r = Get(run, u"PINEWICK");
        EXPECT_EQ(r.rc, ERROR_SUCCESS);
        EXPECT_EQ(r.type, DWORD(REG_SZ));
        EXPECT_EQ(r.data, Sz(c.command));
    }
    // This is the entry from the last case. Its X-Pinewick-Command line keeps the exact command,
    // with leading and trailing spaces as \s and doubled backslashes, even though Exec trims them.
    const std::string text = ReadBytes(entry);
    for (const char* line :
         {"[Desktop Entry]", "Type=Application", "Name=Pinewick", "Icon=pinewick", "Terminal=false",
          "X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-Delay=5",
          "X-KDE-autostart-after=panel", "X-LXQt-Need-Tray=true",
          "X-Pinewick-Command=\\s\"C:\\\\Program Files\\\\P.exe\"  \"a\\\\\\\\\"\\s"})
        EXPECT_EQ(LineStarting(text, line), line) << text;
    // Six writes of one value left a single file.
    EXPECT_EQ(Names(userAutostart()), std::vector<std::string>{"pinewick.desktop"});
    EXPECT_EQ(Mode(entry), 0600u);

    // Data that is not plain text and its terminator comes back byte for byte.
    const std::string odd = Sz(u"/bin/true") + "\x01";
    ASSERT_EQ(Set(run, u"Odd/Name", REG_SZ, odd), ERROR_SUCCESS);
    EXPECT_EQ(Get(run, u"odd/name").data, odd);
    EXPECT_EQ(ValidationErrors(userAutostart() + "/odd%2Fname.desktop"), "");

    // Removed, the entry is gone.
    EXPECT_EQ(RegDeleteValueW(run, u"pineWICK"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(Get(run, u"Pinewick").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(run, u"Pinewick"), ERROR_FILE_NOT_FOUND);

    // Commands only; the default value is the key's own, in the hive.
    EXPECT_EQ(Set(run, u"Number", REG_DWORD, std::string(4, '\1')), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(fs::exists(userAutostart() + "/number.desktop"));
    ASSERT_EQ(Set(run, nullptr, REG_SZ, Sz(u"default")), ERROR_SUCCESS);
    EXPECT_EQ(Get(run, u"").data, Sz(u"default"));
    EXPECT_NE(hiveText().find("[Software\\Microsoft\\Windows\\CurrentVersion\\Run]\n@=\"default\""),
              std::string::npos);
    RegCloseKey(run);
}

TEST_F(RunKeyTest, EntriesOfOtherProgramsReadAsCommandLines) {
    fs::create_directories(userAutostart());
    // An entry the registry did not write. Its Exec uses a field code, %%, key-file backslash
    // escapes and single quotes, and it has a localized Name and an action group.
    WriteBytes(userAutostart() + "/other.desktop",
               "[Desktop Entry]\nType=Application\nName=Other\nName[de]=Andere\n"
               "Exec=/usr/bin/other --flag \"two words\" %U 100%% \"a\\\\\\\\b\" 'c d'\n"
               "[Desktop Action New]\nExec=/usr/bin/ignored\n");
    WriteBytes(userAutostart() + "/switched-off.desktop",
               "[Desktop Entry]\nType=Application\nName=Off\nExec=/usr/bin/off\nHidden=true\n");
    HKEY run = openRun(HKEY_CURRENT_USER);
    // Reading turns the Exec into a command line. %U is dropped and %% becomes %. The four
    // backslashes become two after key-file unescaping and one after Exec unquoting. 'c d' becomes
    // "c d". Only the [Desktop Entry] group's Exec is used.
    EXPECT_EQ(Get(run, u"Other").data,
              Sz(u"/usr/bin/other --flag \"two words\" 100% a\\b \"c d\""));
    // An entry with Hidden=true is invisible. Deleting it reports not found and leaves its file in
    // place.
    EXPECT_EQ(Get(run, u"Switched-Off").rc, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(run, u"switched-off"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(userAutostart() + "/switched-off.desktop"));
    EXPECT_EQ(RegDeleteValueW(run, u"Other"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(userAutostart() + "/other.desktop"));

    // An entry of ours whose command a desktop's editor changed reads as what
    // it runs now.
    ASSERT_EQ(Set(run, u"Edited", REG_SZ, Sz(u"/usr/bin/pinewick /autorun")), ERROR_SUCCESS);
    const std::string path = userAutostart() + "/edited.desktop";
    std::string text = ReadBytes(path);
    const std::string exec = LineStarting(text, "Exec=");
    ASSERT_EQ(exec, "Exec=/usr/bin/pinewick /autorun");
    // Changes the Exec line as another editor would. The read below follows the edited Exec, not
    // the command line the registry stored.
    text.replace(text.find(exec), exec.size(), "Exec=/usr/bin/pinewick --quiet");
    WriteBytes(path, text);
    EXPECT_EQ(Get(run, u"Edited").data, Sz(u"/usr/bin/pinewick --quiet"));
    RegCloseKey(run);
}

// The program's own Run value, quoted as the settings dialog writes it, starts
// the program from any folder: the desktop's launcher (gio, as GNOME's own)
// finds the entry's TryExec and runs its Exec. (Not with "%" in the folder:
// the launcher looks for the program before it reads "%%" as "%".) However
// long the folder, the value reads as there.
TEST_F(RunKeyTest, TheProgramsValueStartsItFromAnyFolder) {
    const std::string gio = FindProgram("gio");
    ASSERT_FALSE(gio.empty()) << "gio is missing (scripts/deps.sh installs libglib2.0-bin)";
    // As root, the machine-wide Run value goes to the first system autostart folder. Any other
    // user's machine-wide change goes to their own autostart folder.
    const std::string entry = ::geteuid() == 0 ? tmp.file("xdg/autostart/pinewick.desktop")
                                               : userAutostart() + "/pinewick.desktop";
    const std::string marker = tmp.file("started");
    // Folder names with quotes, backquotes, $, backslashes, a trailing backslash, non-ASCII text
    // and shell operators, each of which must be quoted for both the Run value and Exec.
    for (const std::string name : {"a\"b c", "tick`x`", "dollar$HOME", "back\\slash", "trailing\\",
                                   "\\\"", "all \" ` $ \\ 松鸣 ;&|"}) {
        SCOPED_TRACE(name);
        const std::string folder = tmp.file("programs/" + name);
        fs::create_directories(folder);
        const std::string program = folder + "/pinewick";
        WriteBytes(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        fs::remove(marker);

        const CString command = QuoteCommandArgument(AfxFromUtf8(program));
        HKEY run = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, g_szRunKey, &run), ERROR_SUCCESS);
        ASSERT_EQ(Set(run, g_szRunValueName, REG_SZ, Sz(command.GetString())), ERROR_SUCCESS);
        EXPECT_EQ(Get(run, g_szRunValueName).data, Sz(command.GetString()));
        RegCloseKey(run);
        EXPECT_TRUE(IsAutoStartRegistered());
        EXPECT_EQ(ValidationErrors(entry), "");
        auto [status, output] = RunProgram({gio, "launch", entry});
        EXPECT_EQ(status, 0) << output;
        // gio launch can return before the program runs, so this waits up to 100 × 50 ms, which is
        // 5 seconds, for the marker.
        for (int i = 0; i < 100 && !fs::exists(marker); ++i)
            ::usleep(50000);
        // The marker must hold the exact program path. This shows the quoting survived from the
        // Run value through Exec.
        EXPECT_EQ(ReadBytes(marker), program) << ReadBytes(entry);
    }

    // A folder far beyond a Windows path's length.
    std::string deep = tmp.file("programs");
    for (char c : {'x', 'y', 'z'})
        deep += "/" + std::string(200, c);
    HKEY run = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, g_szRunKey, &run), ERROR_SUCCESS);
    const CString command = QuoteCommandArgument(AfxFromUtf8(deep + "/pinewick"));
    ASSERT_EQ(Set(run, g_szRunValueName, REG_SZ, Sz(command.GetString())), ERROR_SUCCESS);
    EXPECT_TRUE(IsAutoStartRegistered());
    EXPECT_EQ(RegDeleteValueW(run, g_szRunValueName), ERROR_SUCCESS);
    // Deleting the value unregisters autostart and removes the entry file.
    EXPECT_FALSE(IsAutoStartRegistered());
    EXPECT_FALSE(fs::exists(entry));
    RegCloseKey(run);
}

// --- HKEY_LOCAL_MACHINE ----------------------------------------------------------------

TEST_F(RunKeyTest, RootWritesTheMachineHiveAndTheSystemsAutostartFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Pinewick");
    ASSERT_EQ(Set(key, u"Shared", REG_SZ, Sz(u"for everyone")), ERROR_SUCCESS);
    EXPECT_EQ(Get(key, u"Shared").data, Sz(u"for everyone"));
    EXPECT_NE(ReadBytes(machineHive).find("\"Shared\"=\"for everyone\""), std::string::npos);
    // The machine hive is readable by all users, at 0644 in a 0755 folder, unlike the owner-only
    // user hive.
    EXPECT_EQ(Mode(machineHive), 0644u);
    EXPECT_EQ(Mode(tmp.file("reg/machine")), 0755u);
    EXPECT_FALSE(fs::exists(userHive));
    RegCloseKey(key);

    HKEY run = openRun(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(Set(run, u"Pinewick", REG_SZ, Sz(u"/usr/bin/pinewick")), ERROR_SUCCESS);
    const std::string entry = tmp.file("xdg/autostart/pinewick.desktop");
    EXPECT_EQ(Mode(entry), 0644u);
    EXPECT_EQ(Mode(tmp.file("xdg/autostart")), 0755u);
    EXPECT_EQ(ValidationErrors(entry), "");
    // Only the first folder in XDG_CONFIG_DIRS receives the entry, and the user's folder is not
    // touched.
    EXPECT_FALSE(fs::exists(tmp.file("xdg2")));
    EXPECT_FALSE(fs::exists(userAutostart()));
    EXPECT_EQ(Get(run, u"Pinewick").data, Sz(u"/usr/bin/pinewick"));
    EXPECT_EQ(RegDeleteValueW(run, u"Pinewick"), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(entry));

    // An entry that starts a program for every user never names one that
    // another user could replace.
    for (fs::perms mode : {fs::perms(0777), fs::perms(0775)}) {
        const std::string folder = tmp.file("shared programs");
        fs::create_directories(folder);
        fs::permissions(folder, mode);
        WriteBytes(folder + "/pinewick", "#!/bin/sh\n");
        fs::permissions(folder + "/pinewick", fs::perms(0755));
        const CString command = AfxFromUtf8("\"" + folder + "/pinewick\"");
        EXPECT_EQ(Set(run, u"Pinewick", REG_SZ, Sz(command.GetString())), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(fs::exists(entry));
        fs::permissions(folder, fs::perms(0755));
        EXPECT_EQ(Set(run, u"Pinewick", REG_SZ, Sz(command.GetString())), ERROR_SUCCESS);
        EXPECT_TRUE(fs::exists(entry));
        EXPECT_EQ(RegDeleteValueW(run, u"Pinewick"), ERROR_SUCCESS);
    }
    RegCloseKey(run);
}

// Runs reg_tool as nobody (or as this user when the test is not root) with
// the given environment; its printed result code and text.
class OtherUserTest : public RunKeyTest {
protected:
    // Skips unless the test runs as root and both setpriv and the user nobody and group nogroup
    // exist. The skip happens before any folder is changed.
    void SetUp() override {
        RunKeyTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the registry as nobody";
        setpriv = FindProgram("setpriv");
        if (setpriv.empty())
            GTEST_SKIP() << "needs setpriv";
        const passwd* pw = ::getpwnam("nobody");
        const group* gr = ::getgrnam("nogroup");
        if (pw == nullptr || gr == nullptr)
            GTEST_SKIP() << "needs the user nobody and the group nogroup";
        uid = pw->pw_uid;
        gid = gr->gr_gid;
        // The temporary folder is made 0755 so nobody can reach the folders inside it.
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        // nobody's home and runtime folders are owned by nobody and are 0700, as a real user's
        // would be.
        for (const char* folder : {"nobody", "nobody/run"}) {
            fs::create_directories(tmp.file(folder));
            ASSERT_EQ(::chown(tmp.file(folder).c_str(), uid, gid), 0);
            fs::permissions(tmp.file(folder), fs::perms::owner_all);
        }
    }
    // Runs the tool with real and effective ids switched to nobody and with no extra groups. The
    // environment is minimal and carries only the machine hive variable. The tool must exit 0 and
    // prints "code<TAB>text". The output is split at the first tab, and with no tab the whole
    // output is the code. A code of 2 is ERROR_FILE_NOT_FOUND and 5 is ERROR_ACCESS_DENIED.
    std::pair<std::string, std::string> tool(const std::vector<std::string>& args,
                                             const std::string& configHome = "") {
        std::vector<std::string> argv = {setpriv, "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", PINEWICK_REG_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + tmp.file("nobody"),
            "XDG_CONFIG_HOME=" + (configHome.empty() ? ownConfig() : configHome),
            "XDG_CONFIG_DIRS=" + tmp.file("xdg"),
            "XDG_RUNTIME_DIR=" + tmp.file("nobody/run"),
            "PINEWICK_REGISTRY_MACHINE=" + machineHive,
        };
        auto [status, out] = RunProgram(argv, &env);
        EXPECT_EQ(status, 0) << out;
        size_t tab = out.find('\t');
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        if (tab == std::string::npos)
            return {out, ""};
        return {out.substr(0, tab), out.substr(tab + 1)};
    }
    // nobody's default XDG_CONFIG_HOME inside their home folder.
    std::string ownConfig() const { return tmp.file("nobody/.config"); }

    std::string setpriv;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(OtherUserTest, MachineWideChangesGoToTheUsersOwnStore) {
    // Root's machine hive and system entry, which nobody may read but not write.
    fs::create_directories(tmp.file("reg/machine"));
    // Written by root under a umask of 022, so nobody can read these files but not write them.
    WriteBytes(machineHive, "[Software\\Pinewick]\n\"Shared\"=\"from root\"\n");
    fs::create_directories(tmp.file("xdg/autostart"));
    const std::string systemEntry = tmp.file("xdg/autostart/other.desktop");
    WriteBytes(systemEntry,
               "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other \"a b\"\n");
    const std::string machineBefore = ReadBytes(machineHive);
    const std::string systemBefore = ReadBytes(systemEntry);
    using Result = std::pair<std::string, std::string>;
    const std::string key = "Software\\Pinewick", run = "Software\\Microsoft\\Windows\\"
                                                        "CurrentVersion\\Run";

    EXPECT_EQ(tool({"HKLM", key, "get", "Shared"}), Result("0", "from root"));
    // nobody cannot write the machine hive, so the value goes into nobody's own store under the
    // config folder. A value of the same name there overrides root's, as the next reads show.
    EXPECT_EQ(tool({"HKLM", key, "set", "Mode", "mine"}), Result("0", ""));
    EXPECT_EQ(tool({"HKLM", key, "get", "mode"}), Result("0", "mine"));
    EXPECT_EQ(tool({"HKLM", key, "set", "Shared", "my own"}), Result("0", ""));
    EXPECT_EQ(tool({"HKLM", key, "get", "Shared"}), Result("0", "my own"));
    const std::string store = ownConfig() + "/pinewick/registry/machine.reg";
    EXPECT_NE(ReadBytes(store).find("\"Shared\"=\"my own\""), std::string::npos);
    EXPECT_EQ(Mode(store), 0600u);
    EXPECT_EQ(Mode(ownConfig() + "/pinewick/registry"), 0700u);
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    // Deleting takes away the user's own value; the machine's is beyond them.
    EXPECT_EQ(tool({"HKLM", key, "del", "Shared"}), Result("0", ""));
    EXPECT_EQ(tool({"HKLM", key, "get", "Shared"}), Result("0", "from root"));
    EXPECT_EQ(tool({"HKLM", key, "del", "Shared"}), Result("5", ""));
    EXPECT_EQ(tool({"HKLM", key, "del", "Missing"}), Result("2", ""));

    // The Run key: the user's autostart folder first, the system's after it.
    const std::string command = "\"/opt/pine wick/松鸣/pinewick\" /autorun";
    // The machine-wide Run value goes to nobody's own autostart folder.
    EXPECT_EQ(tool({"HKLM", run, "set", "Pinewick", command}), Result("0", ""));
    const std::string ownEntry = ownConfig() + "/autostart/pinewick.desktop";
    EXPECT_EQ(ValidationErrors(ownEntry), "");
    EXPECT_EQ(tool({"HKLM", run, "get", "Pinewick"}), Result("0", command));
    EXPECT_EQ(tool({"HKLM", run, "get", "Other"}), Result("0", "/usr/bin/other \"a b\""));
    // The system entry cannot be removed. Instead, nobody's own folder gets a same-named copy with
    // Hidden=true, which hides the system entry for that user. After that the value reads as
    // missing.
    EXPECT_EQ(tool({"HKLM", run, "del", "Other"}), Result("0", ""));
    EXPECT_EQ(tool({"HKLM", run, "get", "Other"}), Result("2", ""));
    EXPECT_EQ(tool({"HKLM", run, "del", "Other"}), Result("2", ""));
    const std::string hidden = ownConfig() + "/autostart/other.desktop";
    EXPECT_EQ(LineStarting(ReadBytes(hidden), "Hidden="), "Hidden=true");
    EXPECT_EQ(ValidationErrors(hidden), "");
    EXPECT_EQ(tool({"HKLM", run, "del", "Pinewick"}), Result("0", ""));
    EXPECT_FALSE(fs::exists(ownEntry));

    // Root's files are as they were.
    EXPECT_EQ(ReadBytes(machineHive), machineBefore);
    EXPECT_EQ(ReadBytes(systemEntry), systemBefore);
    EXPECT_EQ(Names(tmp.file("reg/machine")), std::vector<std::string>{"machine.reg"});
    EXPECT_EQ(Names(tmp.file("xdg/autostart")), std::vector<std::string>{"other.desktop"});
}

TEST_F(OtherUserTest, FoldersThatCannotBeWrittenRefuseTheChange) {
    // A configuration folder nobody may read but not write, holding a hive.
    const std::string config = tmp.file("readonly");
    fs::create_directories(config + "/pinewick/registry");
    fs::create_directories(config + "/autostart");
    const std::string hive = config + "/pinewick/registry/machine.reg";
    const std::string text = "[Software\\Pinewick]\n\"Kept\"=\"as it was\"\n";
    WriteBytes(hive, text);
    using Result = std::pair<std::string, std::string>;
    EXPECT_EQ(tool({"HKLM", "Software\\Pinewick", "get", "Kept"}, config),
              Result("0", "as it was"));
    // Changing an existing value, creating a key and adding a current-user Run entry are all
    // refused with 5. Afterwards the hive is unchanged and no other file was created.
    EXPECT_EQ(tool({"HKLM", "Software\\Pinewick", "set", "Kept", "changed"}, config),
              Result("5", ""));
    EXPECT_EQ(tool({"HKLM", "Software\\Pinewick\\New", "set", "X", "x"}, config), Result("5", ""));
    EXPECT_EQ(tool({"HKCU", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "set", "Pinewick",
                    "/usr/bin/pinewick"},
                   config),
              Result("5", ""));
    EXPECT_EQ(ReadBytes(hive), text);
    EXPECT_EQ(Names(config + "/pinewick/registry"), std::vector<std::string>{"machine.reg"});
    EXPECT_TRUE(Names(config + "/autostart").empty());
}

} // namespace
