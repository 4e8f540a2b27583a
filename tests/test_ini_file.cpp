/*
 * Tests CIniFile, the store that loads a whole INI file into memory, finds sections and keys by
 * loose substring matching, keeps writes in memory and writes everything out on Save. The fixture
 * gives each test a fresh folder, a config.ini path and a umask of 022, and every store gets
 * SetCodePage before Load. Save goes through a temporary file beside the target, or elsewhere when
 * that name is taken. It must keep the file's links, mode, owner and hard links, and it must keep
 * the old content when writing fails. When the program's folder belongs to root, an ordinary
 * user's settings go to that user's own folder.
 */
#include "config/IniFile.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pinewick::test;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        path = dir / "config.ini";
        // A fixed umask of 022 makes the modes checked below independent of the caller's; TearDown
        // restores the old one.
        oldUmask = umask(022);
    }
    void TearDown() override { umask(oldUmask); }

    TempDir temp{"pinewick-ini"};
    // Keeps the permission and special bits only; a failed stat leaves st zeroed and gives 0.
    static mode_t Mode(const fs::path& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    static CString W(const fs::path& p) { return AfxFromUtf8(p.string()); }
    // Distinct names that do not contain one another: prefix and two letters.
    static CString NumberedKey(const char16_t* prefix, int i) {
        // Key lookups match by substring, so names must not contain one another: for i = 27 the
        // suffix is "BB" (27 % 26 = 1, 27 / 26 = 1), and up to 500 keys stay distinct.
        return CString(prefix) + static_cast<char16_t>(u'A' + i % 26) +
               static_cast<char16_t>(u'A' + i / 26);
    }
    // Lists the test folder's names, used to show that Save left no temporary file behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Permissions do not stop root, so when the tests run as root a check of
    // them runs in a forked child that has given root up.
    static constexpr uid_t kUnprivileged = 65534;
    // Only root can give a file away, so for any other user the file stays theirs and the check
    // runs as them.
    static void GiveToUnprivilegedUser(const fs::path& p) {
        if (geteuid() == 0) {
            ASSERT_EQ(chown(p.c_str(), kUnprivileged, kUnprivileged), 0);
        }
    }
    static void AsUnprivilegedUser(const std::function<bool()>& check) {
        if (geteuid() != 0) {
            EXPECT_TRUE(check());
            return;
        }
        // The fast style forks without running the binary again, so the child still holds the
        // captured check and its state.
        GTEST_FLAG_SET(death_test_style, "fast");
        // The group is dropped before the user, because after setuid the process could no longer
        // change its group; exit code 2 marks a failed drop.
        EXPECT_EXIT(
            {
                if (setgid(kUnprivileged) != 0 || setuid(kUnprivileged) != 0)
                    std::_Exit(2);
                std::_Exit(check() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    bool LoadFile(const std::string& bytes) {
        WriteBytes(path, bytes);
        ini.SetCodePage(65001);
        return ini.Load(W(path));
    }

    fs::path dir, path;
    mode_t oldUmask = 022;
    CIniFile ini;
};

// A hand-edited file with the quirks the loose matching has to live with.
const char kHandEdited[] = "PORT=1 before any header\r\n"
                           "\r\n"
                           "[SERVERINFO]\r\n"
                           "SERVER=OAPORTAL.example.com\r\n"
                           "PORT=8080\r\n"
                           "CONTEXT=oa\r\n"
                           "[LOGININFO]\n"
                           "   \t USERNAME=alice\r\n"
                           "  \r\n"
                           "//AUTOLOGIN=1\r\n"
                           "HOME=http://oa.example/\r\n"
                           "AUTHMODE = 1\r\n"
                           "KEEPPASSWORD\r\n"
                           "ENCRYPTPASSWORD=a=b\r\n"
                           "[PINEWICK] options\r\n"
                           "INTERVAL=5\r\n"
                           "SOUND=\r\n"
                           "[LOGININFO]\r\n"
                           "AUTOLOGIN=1\r\n"
                           "[EMPTY]\r\n";

TEST_F(IniFileTest, LookupsInAHandEditedFile) {
    // Positions count from 1 with blank and white-space-only lines skipped: the stray PORT line is
    // 1, [SERVERINFO] 2, SERVER 3. -1 means no header matched, and -2 means a header matched but
    // no line of its section holds the key.
    ASSERT_TRUE(LoadFile(kHandEdited));
    struct Case {
        const char16_t* section;
        const char16_t* key;
        int position;          // FindKey: line number without the blank lines, or -1 / -2
        const char16_t* value; // GetString, nullptr when not found
    } cases[] = {
        {u"SERVERINFO", u"SERVER", 3, u"OAPORTAL.example.com"},
        {u"SERVERINFO", u"PORT", 3, u"OAPORTAL.example.com"}, // PORT inside an earlier value
        {u"SERVERINFO", u"CONTEXT", 5, u"oa"},
        {u"INFO", u"CONTEXT", 5, u"oa"},                      // section by substring
        {u"serverinfo", u"SERVER", -1, nullptr},              // case-sensitive
        {u"LOGININFO", u"USERNAME", 7, u"alice"},             // indent removed
        {u"LOGININFO", u"HOME", -2, nullptr},                 // "//" hides the line
        {u"LOGININFO", u"AUTOLOGIN", -2, nullptr},            // second header never read
        {u"LOGININFO", u"AUTHMODE", 10, u" 1"},               // value not trimmed
        {u"LOGININFO", u"KEEPPASSWORD", 11, u"KEEPPASSWORD"}, // no "=": the whole line
        {u"LOGININFO", u"ENCRYPTPASSWORD", 12, u"a=b"},       // split at the first "="
        {u"PINEWICK", u"INTERVAL", 14, u"5"},                 // text after "]" allowed
        {u"PINEWICK", u"SOUND", 15, u""},
        {u"PINEWICK", u"REALQUIT", -2, nullptr},
        {u"EMPTY", u"X", -1, nullptr}, // a header on the last line is no header
        {u"MISSING", u"PORT", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AfxToUtf8(CString(c.section) + u"/" + c.key));
        EXPECT_EQ(ini.FindKey(c.section, c.key), c.position);
        // The sentinel shows that GetString leaves the value untouched when it returns false.
        CString value = u"untouched";
        EXPECT_EQ(ini.GetString(c.section, c.key, value), c.value != nullptr);
        EXPECT_EQ(value.str(), c.value ? c.value : u"untouched");
    }
}

TEST_F(IniFileTest, GetIntConvertsLikeTheCLibrary) {
    ASSERT_TRUE(LoadFile("[N]\r\nA=42\r\nB= -7\r\nC=abc\r\nD=12abc\r\nE=99999999999\r\nF=\r\n"
                         "G=-99999999999\r\nH=+3\r\n"));
    // Leading blanks and a sign are accepted, digits are read up to the first non-digit (12abc
    // gives 12), no digits give 0, and values out of range clamp to INT_MAX or INT_MIN.
    struct Case {
        const char16_t* key;
        int value;
    } cases[] = {{u"A", 42},      {u"B", -7}, {u"C", 0},       {u"D", 12},
                 {u"E", INT_MAX}, {u"F", 0},  {u"G", INT_MIN}, {u"H", 3}};
    for (const Case& c : cases) {
        int value = 1234;
        SCOPED_TRACE(AfxToUtf8(c.key));
        EXPECT_TRUE(ini.GetInt(u"N", c.key, value));
        EXPECT_EQ(value, c.value);
    }
    int value = 1234;
    // A missing key returns false and leaves the caller's number as it was.
    EXPECT_FALSE(ini.GetInt(u"N", u"Z", value));
    EXPECT_EQ(value, 1234);
}

TEST_F(IniFileTest, MissingFileIsCreatedEmptyForItsOwnerOnly) {
    ini.SetCodePage(65001);
    // Loading a path with nothing there creates an empty file with mode 0600 despite the umask of
    // 022, and saving the untouched store writes zero bytes.
    ASSERT_TRUE(ini.Load(W(path)));
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(Mode(path), 0600u);
    CString value;
    EXPECT_FALSE(ini.GetString(u"SERVERINFO", u"SERVER", value));
    EXPECT_TRUE(ini.Save());
    EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(IniFileTest, WritesKeepTheOrderOfFirstWriteAndSaveExactBytes) {
    ini.SetCodePage(65001);
    ASSERT_TRUE(ini.Load(W(path)));
    // As the login dialog and then the settings dialog write them.
    EXPECT_TRUE(ini.WriteString(u"LOGININFO", u"USERNAME", u"\u5f20\u4e09"));
    EXPECT_TRUE(ini.WriteString(u"SERVERINFO", u"SERVER", u"127.0.0.1"));
    EXPECT_TRUE(ini.WriteInt(u"SERVERINFO", u"PORT", 7890));
    EXPECT_TRUE(ini.WriteString(u"SERVERINFO", u"CONTEXT", u"oa"));
    EXPECT_TRUE(ini.WriteInt(u"LOGININFO", u"AUTHMODE", 0));
    EXPECT_TRUE(ini.WriteInt(u"LOGININFO", u"KEEPPASSWORD", 1));
    EXPECT_TRUE(ini.WriteString(u"LOGININFO", u"ENCRYPTPASSWORD", u"EKIEJHAYGFGF"));
    EXPECT_TRUE(ini.WriteInt(u"LOGININFO", u"AUTOLOGIN", 0));
    EXPECT_TRUE(ini.WriteInt(u"PINEWICK", u"INTERVAL", -5));
    EXPECT_TRUE(ini.WriteInt(u"PINEWICK", u"SOUND", 1));
    EXPECT_EQ(ReadBytes(path), "") << "writes stay in memory until Save";
    ASSERT_TRUE(ini.Save());
    // Sections come out in the order of their first write, and keys within a section in the order
    // of their first write; every line ends in CR LF, and the name is written as its UTF-8 bytes.
    EXPECT_EQ(ReadBytes(path), "[LOGININFO]\r\n"
                               "USERNAME=\xe5\xbc\xa0\xe4\xb8\x89\r\n"
                               "AUTHMODE=0\r\n"
                               "KEEPPASSWORD=1\r\n"
                               "ENCRYPTPASSWORD=EKIEJHAYGFGF\r\n"
                               "AUTOLOGIN=0\r\n"
                               "[SERVERINFO]\r\n"
                               "SERVER=127.0.0.1\r\n"
                               "PORT=7890\r\n"
                               "CONTEXT=oa\r\n"
                               "[PINEWICK]\r\n"
                               "INTERVAL=-5\r\n"
                               "SOUND=1\r\n");

    // Rewriting replaces lines in place; an empty value keeps its line.
    EXPECT_TRUE(ini.WriteInt(u"LOGININFO", u"KEEPPASSWORD", 0));
    EXPECT_TRUE(ini.WriteString(u"LOGININFO", u"ENCRYPTPASSWORD", u""));
    EXPECT_TRUE(ini.WriteInt(u"SERVERINFO", u"PORT", 8080));
    ASSERT_TRUE(ini.Save());

    // A second store reads the saved file back, so the checks cover what reached the disk, not the
    // first store's memory.
    CIniFile reread;
    reread.SetCodePage(65001);
    ASSERT_TRUE(reread.Load(W(path)));
    CString text;
    int number = 0;
    EXPECT_TRUE(reread.GetString(u"LOGININFO", u"USERNAME", text));
    EXPECT_EQ(text.str(), u"\u5f20\u4e09");
    // An empty value still counts as found.
    EXPECT_TRUE(reread.GetString(u"LOGININFO", u"ENCRYPTPASSWORD", text));
    EXPECT_EQ(text.str(), u"");
    EXPECT_TRUE(reread.GetInt(u"LOGININFO", u"KEEPPASSWORD", number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(reread.GetInt(u"SERVERINFO", u"PORT", number));
    EXPECT_EQ(number, 8080);
    EXPECT_TRUE(reread.GetInt(u"PINEWICK", u"INTERVAL", number));
    EXPECT_EQ(number, -5);
}

TEST_F(IniFileTest, EditsOfExistingFilesSaveAsExpected) {
    struct Write {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    // Each case loads before, applies its writes and saves. The first two cases write nothing, so
    // they show what Save does to the lines it only carries: every saved line ends in CR LF,
    // including a last line that had no line end.
    struct Case {
        const char* name;
        std::string before;
        std::vector<Write> writes;
        std::string after;
    } cases[] = {
        {"blank lines vanish and leading white space goes",
         "\r\n  [A]\n\n\t K=v  \r\r\n\x0b\x0c\r\n\xe3\x80\x80L=w\rM=x",
         {},
         "[A]\r\nK=v  \r\nL=w\r\nM=x\r\n"},
        {"a byte-order mark is neither removed nor added",
         "\xef\xbb\xbf[A]\r\nK=v\r\n",
         {},
         "\xef\xbb\xbf[A]\r\nK=v\r\n"},
        {"a new key goes before the next header, a new section to the end",
         "[A]\r\nK=1\r\n[B]\r\nM=1\r\n",
         {{u"A", u"N", u"2"}, {u"B", u"O", u"3"}, {u"C", u"P", u"4"}},
         "[A]\r\nK=1\r\nN=2\r\n[B]\r\nM=1\r\nO=3\r\n[C]\r\nP=4\r\n"},
        {"a key line is replaced where it stands",
         "[A]\r\n  K = old\r\nL=1\r\n",
         {{u"A", u"K", u"new"}},
         "[A]\r\nK=new\r\nL=1\r\n"},
        {"a last section without lines gets the key after its header",
         "[A]\r\nK=1\r\n[B]",
         {{u"B", u"K", u"2"}},
         "[A]\r\nK=1\r\n[B]\r\nK=2\r\n"},
        {"a line with // is left and the key added",
         "[A]\r\nHOME=http://old\r\n[B]\r\nU=a\r\n",
         {{u"A", u"HOME", u"x"}},
         "[A]\r\nHOME=http://old\r\nHOME=x\r\n[B]\r\nU=a\r\n"},
        {"a header with text after the bracket",
         "[A] note\r\nK=1\r\n",
         {{u"A", u"K", u"2"}},
         "[A] note\r\nK=2\r\n"},
        {"a line that starts with the section's name is not its header, as for lookups",
         "C[A] note\r\n[C]\r\nP=1\r\n",
         {{u"C", u"P", u"2"}},
         "C[A] note\r\n[C]\r\nP=2\r\n"},
        {"the value may hold = and blanks",
         "[A]\r\nK=1\r\n",
         {{u"A", u"K", u" a=b c "}},
         "[A]\r\nK= a=b c \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CIniFile store;
        WriteBytes(path, c.before);
        store.SetCodePage(65001);
        ASSERT_TRUE(store.Load(W(path)));
        // Replaced lines lose their indent and the blanks around "=", as "  K = old" becoming
        // "K=new" shows.
        for (const Write& w : c.writes)
            EXPECT_TRUE(store.WriteString(w.section, w.key, w.value));
        ASSERT_TRUE(store.Save());
        EXPECT_EQ(ReadBytes(path), c.after);
    }
}

TEST_F(IniFileTest, LongLinesAreKeptWhole) {
    const std::u16string ascii(300, u'x');
    const std::u16string wide(200, u'\u4e2d'); // 600 bytes in UTF-8
    std::string wideBytes;
    for (int i = 0; i < 200; ++i)
        wideBytes += "\xe4\xb8\xad";
    const std::string file =
        "[A]\r\nLONG=" + std::string(300, 'x') + "\r\nWIDE=" + wideBytes + "\r\n";
    ASSERT_TRUE(LoadFile(file));

    CString value;
    EXPECT_TRUE(ini.GetString(u"A", u"LONG", value));
    EXPECT_EQ(value.str(), ascii);
    EXPECT_TRUE(ini.GetString(u"A", u"WIDE", value));
    EXPECT_EQ(value.str(), wide);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadBytes(path), file);

    // A new value of 400 characters must survive a save and a load by a fresh store.
    EXPECT_TRUE(ini.WriteString(u"A", u"NEW", CString(u'\u00e9', 400)));
    ASSERT_TRUE(ini.Save());
    CIniFile reread;
    reread.SetCodePage(65001);
    ASSERT_TRUE(reread.Load(W(path)));
    EXPECT_TRUE(reread.GetString(u"A", u"NEW", value));
    EXPECT_EQ(value.str(), std::u16string(400, u'\u00e9'));
}

TEST_F(IniFileTest, FailedLoadLeavesThePathAloneAndTheStoreInert) {
    struct Case {
        const char* name;
        fs::path target;
        bool folder; // a folder of that name, else nothing there
    } cases[] = {
        {"a folder of that name", dir / "config.ini", true},
        {"a missing folder", dir / "missing" / "config.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder)
            fs::create_directory(c.target);
        CIniFile store;
        store.SetCodePage(65001);
        // In both cases Load fails. Afterwards lookups, writes and Save all fail, and neither the
        // target nor a .tmp file beside it is created or removed.
        EXPECT_FALSE(store.Load(W(c.target)));
        CString value;
        EXPECT_FALSE(store.GetString(u"A", u"K", value));
        EXPECT_FALSE(store.WriteString(u"A", u"K", u"lost"));
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(fs::is_directory(c.target), c.folder);
        EXPECT_FALSE(fs::exists(c.target.string() + ".tmp"));
    }
}

TEST_F(IniFileTest, FileThatCannotBeReadIsNotTruncated) {
    // Writable but not readable: opening it for reading fails, while the
    // create-empty fallback could open and truncate it.
    const std::string content = "[A]\r\nK=keep\r\n";
    WriteBytes(path, content);
    fs::permissions(path, fs::perms::owner_write);
    // Others may pass through the folder but not create files in it, so the unprivileged check
    // reaches the file but has no room for a replacement.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    GiveToUnprivilegedUser(path);
    const CString file = W(path);
    AsUnprivilegedUser([file] {
        CIniFile store;
        store.SetCodePage(65001);
        // Load must fail and Save must then write nothing; read permission is given back
        // afterwards only so the test can read the bytes.
        return !store.Load(file) && !store.Save();
    });
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(IniFileTest, SaveWhoseTemporaryNameIsTakenGoesThroughTheTemporaryFolder) {
    const std::string content = "[A]\r\nK=old\r\n";
    ASSERT_TRUE(LoadFile(content));
    EXPECT_TRUE(ini.WriteString(u"A", u"K", u"new"));

    // A folder at config.ini.tmp takes the temporary name, so Save must place its temporary file
    // elsewhere and still replace config.ini.
    fs::create_directory(dir / "config.ini.tmp");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadBytes(path), "[A]\r\nK=new\r\n");
    EXPECT_EQ(Mode(path), 0644u); // as it was
    EXPECT_TRUE(fs::is_directory(dir / "config.ini.tmp"));
}

// How saving treats the file the user has: each case lays out a folder,
// saves as the user who runs the tests and, under root, as nobody too, and
// checks that the file named by config.ini has the new bytes and is still the
// same kind of thing (link, mode, owner, links) it was.
struct SaveCase {
    const char* name;
    // Lays out config.ini in the folder for a saver of that uid.
    std::function<void(const fs::path& folder, uid_t saver)> layOut;
    const char* file; // the file config.ini leads to, relative to the folder
};

// Each SaveCase runs twice, chosen by the bool: as the user running the tests, and under root as
// the unprivileged user.
class SavingKeepsTheFile : public IniFileTest,
                           public ::testing::WithParamInterface<std::tuple<SaveCase, bool>> {};

// Gives the shared file an owner other than the saver: the unprivileged id when root saves, root
// when anyone else saves.
uid_t OtherUser(uid_t saver) { return saver == 0 ? 65534 : 0; }

const SaveCase kSaveCases[] = {
    {"SymbolicLinkChain",
     [](const fs::path& f, uid_t) {
         fs::create_directory(f / "real");
         WriteBytes(f / "real/settings.ini", "[A]\r\nK=old\r\n");
         fs::permissions(f / "real/settings.ini", fs::perms(0640));
         // config.ini leads to alias.ini and that to real/settings.ini, the first link relative,
         // so Save has to follow the whole chain and write the final file with its 0640.
         fs::create_symlink("alias.ini", f / "config.ini");
         fs::create_symlink(f / "real/settings.ini", f / "alias.ini");
     },
     "real/settings.ini"},
    {"OwnFileWithItsMode",
     [](const fs::path& f, uid_t) {
         WriteBytes(f / "config.ini", "[A]\r\nK=old\r\n");
         // Save must keep 0644, not the 0600 that a newly created file gets.
         fs::permissions(f / "config.ini", fs::perms(0644));
     },
     "config.ini"},
    {"SharedFileOfAnotherUser",
     [](const fs::path& f, uid_t saver) {
         WriteBytes(f / "config.ini", "[A]\r\nK=old\r\n");
         // World-writable and owned by someone other than the saver, whose owner and mode must
         // still be the same after the save.
         fs::permissions(f / "config.ini", fs::perms(0666));
         if (geteuid() == 0) {
             ASSERT_EQ(chown((f / "config.ini").c_str(), OtherUser(saver), OtherUser(saver)), 0);
         }
     },
     "config.ini"},
    {"HardLinks",
     [](const fs::path& f, uid_t) {
         WriteBytes(f / "config.ini", "[A]\r\nK=old\r\n");
         fs::permissions(f / "config.ini", fs::perms(0600));
         // backup.ini is a second name for the same file: the link count of 2 must stay and
         // backup.ini must show the new bytes, so Save has to rewrite this file rather than rename
         // another file over it.
         fs::create_hard_link(f / "config.ini", f / "backup.ini");
     },
     "config.ini"},
    {"FolderThatTakesNoNewFile",
     [](const fs::path& f, uid_t) {
         WriteBytes(f / "config.ini", "[A]\r\nK=old\r\n");
         fs::permissions(f / "config.ini", fs::perms(0620));
         // A read-only folder leaves no room for a temporary file beside config.ini, so the new
         // bytes can only go into the existing file.
         fs::permissions(f, fs::perms(0555));
     },
     "config.ini"},
};

TEST_P(SavingKeepsTheFile, AndItsNewBytes) {
    const SaveCase& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam());
    if (asNobody && geteuid() != 0)
        GTEST_SKIP() << "needs root to save as nobody";
    const uid_t saver = asNobody ? kUnprivileged : geteuid();
    if (std::string(c.name) == "SharedFileOfAnotherUser" && geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";

    const fs::path folder = dir / "work";
    fs::create_directory(folder);
    // The parent must let other users through so the unprivileged saver can reach work.
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(folder, fs::perms(0777)); // every saver may write here
    c.layOut(folder, saver);
    if (saver != geteuid()) // the saver's own files (those of another user stay)
        for (const char* own : {"real", "real/settings.ini", "backup.ini"})
            if (fs::exists(folder / own)) {
                ASSERT_EQ(lchown((folder / own).c_str(), saver, saver), 0);
            }
    if (saver != geteuid() && std::string(c.name) != "SharedFileOfAnotherUser") {
        // lchown gives the saver the name config.ini itself; where it is a link, the target's
        // owner was set in the loop above.
        ASSERT_EQ(lchown((folder / "config.ini").c_str(), saver, saver), 0);
    }

    const fs::path file = folder / c.file;
    struct stat before {};
    // stat follows links, so before describes the final file whose mode, owner and link count the
    // save must keep.
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const bool wasLink = fs::is_symlink(folder / "config.ini");

    const CString config = W(folder / "config.ini");
    // Load, write and save run inside one callable so that under root the whole sequence can run
    // in a child that has dropped to the unprivileged user.
    auto save = [config] {
        CIniFile store;
        store.SetCodePage(65001);
        return store.Load(config) && store.WriteString(u"A", u"K", u"new") && store.Save();
    };
    if (asNobody)
        AsUnprivilegedUser(save);
    else
        EXPECT_TRUE(save());
    // Write permission on the folder comes back so the read-only-folder case can still be cleaned
    // up.
    fs::permissions(folder, fs::perms(0777));

    EXPECT_EQ(ReadBytes(file), "[A]\r\nK=new\r\n");
    EXPECT_EQ(fs::is_symlink(folder / "config.ini"), wasLink);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    // Only HardLinks has a second name, and it must show the new bytes as well.
    if (before.st_nlink > 1) {
        EXPECT_EQ(ReadBytes(folder / "backup.ini"), "[A]\r\nK=new\r\n");
    }
    EXPECT_FALSE(fs::exists(folder / "config.ini.tmp"));
}

// Test names join the case name with AsThisUser or AsNobody, for example HardLinksAsNobody.
INSTANTIATE_TEST_SUITE_P(Cases, SavingKeepsTheFile,
                         ::testing::Combine(::testing::ValuesIn(kSaveCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "AsNobody" : "AsThisUser");
                         });

TEST_F(IniFileTest, SaveThatFailsWhileWritingKeepsTheOldContent) {
    const std::string content = "[A]\r\nK=old\r\n";
    ASSERT_TRUE(LoadFile(content));
    // 500 keys make the saved file well over the 1024-byte limit set below, so the write fails
    // part way.
    for (int i = 0; i < 500; ++i)
        ini.WriteInt(u"A", NumberedKey(u"KEY", i), i);

    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    // With SIGXFSZ ignored, going past the limit makes the write call fail instead of ending the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved_ok = ini.Save();
    // The limit and the handler are both restored before any check, so a failing check cannot
    // leave them set.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    // The old bytes and no temporary file remain; the second Save, with no limit, succeeds, so the
    // failure left the store usable.
    EXPECT_EQ(ReadBytes(path), content);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
    ASSERT_TRUE(ini.Save());
    EXPECT_GT(fs::file_size(path), 1024u);
}

TEST_F(IniFileTest, ProcessKilledWhileSavingLeavesTheOldFile) {
    const std::string content = "[A]\r\nK=old\r\n";
    ASSERT_TRUE(LoadFile(content));
    for (int i = 0; i < 500; ++i)
        ini.WriteString(u"A", NumberedKey(u"K", i), u"some value");
    // The size limit's signal ends the process in the middle of writing. The
    // child must be a fork of this process, holding this store.
    GTEST_FLAG_SET(death_test_style, "fast");
    // With SIGXFSZ back at its default action, going past the limit kills the child; std::exit(0)
    // is reached only if Save never reached the limit.
    EXPECT_EXIT(
        {
            struct rlimit small {};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 1024;
            setrlimit(RLIMIT_FSIZE, &small);
            std::signal(SIGXFSZ, SIG_DFL);
            ini.Save();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGXFSZ), "");
    // The parent then finds the original bytes, so the file was not changed before its new content
    // was fully written.
    EXPECT_EQ(ReadBytes(path), content);
}

} // namespace

// The program's folder installed for every user: root's folder that an
// ordinary user cannot write to. The user's config.ini lives in their own
// folder; the administrator's config.ini beside the executable is read until
// the user has one; a portable folder the user owns keeps its file.
struct ProgramFolderCase {
    const char* name;
    const char* shipped; // config.ini beside the executable (null: none)
    // Mode of the shipped file: 0666 lets the ordinary user write it where it is.
    mode_t shippedMode;
    const char* own;          // the user's copy before the run (null: none)
    bool folderOwnedByUser;   // a portable folder of the user's own
    const char* expectedRead; // the SERVER value loaded
    const char* savedIn;      // "own" or "shipped": where the save lands
};

// The save stays in the shipped file only when the user may write it (0666) or owns the folder;
// otherwise it goes to the user's own file, which starts from the shipped settings.
const ProgramFolderCase kProgramFolderCases[] = {
    {"NothingYet", nullptr, 0, nullptr, false, "", "own"},
    {"ShippedDefaults", "[SERVERINFO]\r\nSERVER=oa.corp\r\n", 0644, nullptr, false, "oa.corp",
     "own"},
    {"OwnCopyFirst", "[SERVERINFO]\r\nSERVER=oa.corp\r\n", 0644, "[SERVERINFO]\r\nSERVER=mine\r\n",
     false, "mine", "own"},
    {"SharedWritableFile", "[SERVERINFO]\r\nSERVER=oa.corp\r\n", 0666, nullptr, false, "oa.corp",
     "shipped"},
    {"PortableFolder", "[SERVERINFO]\r\nSERVER=oa.corp\r\n", 0644, nullptr, true, "oa.corp",
     "shipped"},
};

class ProgramFolderForEveryUser : public IniFileTest,
                                  public ::testing::WithParamInterface<ProgramFolderCase> {
protected:
    void TearDown() override {
        // Runs for skipped and failing cases too, so no case leaves its program folder set for the
        // next test.
        platform::test::SetProgramFolder("");
        IniFileTest::TearDown();
    }
};

TEST_P(ProgramFolderForEveryUser, KeepsTheUsersSettingsApart) {
    const ProgramFolderCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to lay out a folder of root's for nobody";
    const fs::path program = dir / "program", home = dir / "home";
    fs::create_directories(program);
    fs::create_directories(home / ".config");
    fs::permissions(dir, fs::perms(0755));
    // The home folder and its .config belong to the unprivileged user, so the user's own file can
    // be created there.
    ASSERT_EQ(chown(home.c_str(), kUnprivileged, kUnprivileged), 0);
    ASSERT_EQ(chown((home / ".config").c_str(), kUnprivileged, kUnprivileged), 0);
    if (c.folderOwnedByUser) {
        ASSERT_EQ(chown(program.c_str(), kUnprivileged, kUnprivileged), 0);
    }
    // own is the user's copy under HOME/.config/pinewick, the path expected while XDG_CONFIG_HOME
    // is unset.
    const fs::path shipped = program / "config.ini", own = home / ".config/pinewick/config.ini";
    if (c.shipped != nullptr) {
        WriteBytes(shipped, c.shipped);
        fs::permissions(shipped, fs::perms(c.shippedMode));
        if (c.folderOwnedByUser) {
            ASSERT_EQ(chown(shipped.c_str(), kUnprivileged, kUnprivileged), 0);
        }
    }
    if (c.own != nullptr) {
        fs::create_directories(own.parent_path());
        WriteBytes(own, c.own);
        for (const fs::path& p : {own.parent_path(), own})
            ASSERT_EQ(chown(p.c_str(), kUnprivileged, kUnprivileged), 0);
    }
    // The store takes program as the executable's folder, and the user's folder comes from HOME
    // alone once XDG_CONFIG_HOME is removed.
    platform::test::SetProgramFolder(program.string());
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    AsUnprivilegedUser([&] {
        CIniFile store;
        store.SetCodePage(65001);
        CString server;
        // Load always gets the shipped path, and the store itself picks the user's copy first and
        // the place to save. GetString's result is ignored, so only the value read counts.
        return store.Load(W(shipped)) &&
               (store.GetString(u"SERVERINFO", u"SERVER", server),
                server == AfxFromUtf8(c.expectedRead)) &&
               store.WriteString(u"LOGININFO", u"USERNAME", u"nobody") && store.Save();
    });
    unsetenv("HOME");

    const bool toOwn = std::string(c.savedIn) == "own";
    const fs::path saved = toOwn ? own : shipped;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_NE(ReadBytes(saved).find("USERNAME=nobody"), std::string::npos) << ReadBytes(saved);
    // The saved file also carries the shipped SERVER value, unless the user already had a value of
    // their own.
    if (c.shipped != nullptr && std::string(c.expectedRead) != "mine") {
        EXPECT_NE(ReadBytes(saved).find(std::string("SERVER=") + c.expectedRead), std::string::npos)
            << "the shipped settings carry over";
    }
    // A user file made by this save has mode 0600, sits in a 0700 folder and belongs to the user.
    if (toOwn && c.own == nullptr) {
        EXPECT_EQ(Mode(own), 0600u);
        EXPECT_EQ(Mode(own.parent_path()), 0700u);
        struct stat st {};
        ASSERT_EQ(stat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kUnprivileged);
    }
    if (toOwn) {
        if (c.shipped != nullptr) {
            EXPECT_EQ(ReadBytes(shipped), c.shipped) << "the shipped file stays as it is";
        }
    } else {
        // A save into the shipped file creates no user copy.
        EXPECT_FALSE(fs::exists(own));
    }
    // Nothing else, not even a temporary file, is left in the program's folder.
    for (const auto& entry : fs::directory_iterator(program))
        EXPECT_EQ(entry.path().filename(), "config.ini") << "nothing else in the program's folder";
    EXPECT_EQ(fs::exists(shipped), c.shipped != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramFolderForEveryUser, ::testing::ValuesIn(kProgramFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });
