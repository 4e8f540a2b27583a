// What another local user or a hostile server could make of the program's
// files and boxes: the trust in the program's folder, a kept password's file
// mode, the journal, and server text in a message box.
#include "afx/File.h"
#include "config/IniFile.h"
#include "support/TempDir.h"
#include "win/FolderTrust.h"
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pinewick::test;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;

// Returns only the permission bits, setuid, setgid and sticky included, so 0600 compares equal; a
// failed stat gives 0, which fails every expected mode.
mode_t Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The journal a test names: never written through a link planted at its
// name, and made for its owner alone. (Each case in a process of its own:
// the program reads the name once, at its first line: this test comes first.)
TEST(Journal, NeverFollowsALinkAndIsTheOwnersAlone) {
    TempDir dir("pinewick-journal");
    dir.write("victim", "victim\n");
    fs::create_symlink(dir.file("victim"), dir.file("linked"));
    auto write = [](const std::string& path) {
        // The journal name is read once per process, so each write runs in a fresh child that sets
        // the variable before its first journal call.
        pid_t pid = fork();
        if (pid == 0) {
            ::umask(022);
            setenv("PINEWICK_JOURNAL", path.c_str(), 1);
            AfxJournal(u"test", u"line");
            // _exit ends the child without running the parent's copied test harness teardown or
            // atexit handlers.
            _exit(0);
        }
        int status = 0;
        // Waiting ensures the child's write has finished before the file is read back.
        waitpid(pid, &status, 0);
    };
    write(dir.file("linked"));
    // The target's content is unchanged, so the write through the planted link did not land on it.
    EXPECT_EQ(ReadBytes(dir.file("victim")), "victim\n");
    write(dir.file("journal"));
    EXPECT_NE(ReadBytes(dir.file("journal")).find("\ttest\tline"), std::string::npos);
    EXPECT_EQ(Mode(dir.file("journal")), 0600u);
}

// Each case starts from the same folder and changes one thing; only the resulting trust verdict is
// compared.
TEST(FolderTrust, OnlyTheUsersOrRootsFilesThatNoOneElseCanWrite) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder, const TempDir& elsewhere)> make;
        bool trusted;
        // Cases that chown to another owner can run only as root and are skipped otherwise.
        bool needsRoot = false;
    } cases[] = {
        {"Mode0755", [](auto&, auto&) {}, true},
        {"Mode0700", [](auto& f, auto&) { fs::permissions(f, fs::perms(0700)); }, true},
        {"FolderGroupWritable", [](auto& f, auto&) { fs::permissions(f, fs::perms(0775)); }, false},
        {"FolderWorldWritable", [](auto& f, auto&) { fs::permissions(f, fs::perms(0777)); }, false},
        {"StickyFolderWorldWritable", [](auto& f, auto&) { fs::permissions(f, fs::perms(01777)); },
         false},
        {"FileWorldWritable",
         [](auto& f, auto&) { fs::permissions(f + "/0x0409.so", fs::perms(0666)); }, false},
        {"SubfolderGroupWritable",
         [](auto& f, auto&) {
             fs::create_directory(f + "/platforms");
             fs::permissions(f + "/platforms", fs::perms(0775));
         },
         false},
        {"LinkToAGoodFile",
         [](auto& f, auto& e) {
             e.write("lib.so", "x");
             fs::permissions(e.file("lib.so"), fs::perms(0644));
             // A link whose target is owner-only and sits in an ordinary folder is still trusted.
             fs::create_symlink(e.file("lib.so"), f + "/0x0804.so");
         },
         true},
        {"LinkToAWorldWritableFile",
         [](auto& f, auto& e) {
             e.write("lib.so", "x");
             fs::permissions(e.file("lib.so"), fs::perms(0666));
             fs::create_symlink(e.file("lib.so"), f + "/0x0804.so");
         },
         false},
        {"LinkIntoAWorldWritableFolder",
         [](auto& f, auto& e) {
             e.write("lib.so", "x");
             // The target file keeps its default mode, but its folder becomes world-writable; the
             // case expects distrust, so the link target's folder counts too.
             fs::permissions(e.path(), fs::perms(01777));
             fs::create_symlink(e.file("lib.so"), f + "/0x0804.so");
         },
         false},
        {"LinkToNothing",
         [](auto& f, auto& e) { fs::create_symlink(e.file("gone"), f + "/0x0804.so"); }, true},
        {"FileOfAnotherUser",
         [](auto& f, auto&) { ASSERT_EQ(::chown((f + "/config.ini").c_str(), kOtherUser, 0), 0); },
         false, true},
        {"FolderOfAnotherUser",
         [](auto& f, auto&) { ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0); }, false,
         true},
        {"FileOfRoot", [](auto&, auto&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        TempDir folder("pinewick-trust"), elsewhere("pinewick-elsewhere");
        // Baseline: folder 0755 with three files at 0644. The Mode0755 case leaves it unchanged
        // and expects it to be trusted.
        fs::permissions(folder.path(), fs::perms(0755));
        for (const char* file : {"0x0409.so", "config.ini", "flash.htm"}) {
            folder.write(file, "x");
            fs::permissions(folder.file(file), fs::perms(0644));
        }
        c.make(folder.path(), elsewhere);
        std::optional<platform::TrustProblem> problem = platform::FolderTrustProblem(folder.path());
        // An empty optional means trusted; on a mismatch, the problem's description is printed.
        EXPECT_EQ(!problem, c.trusted) << (problem ? problem->Describe(false) : "trusted");
        // Both folders return to an owner-only mode before the next case, whatever the case set.
        fs::permissions(folder.path(), fs::perms(0700));
        fs::permissions(elsewhere.path(), fs::perms(0700));
    }
}

// config.ini with a kept password is its owner's alone after a save, however
// it was shared before; settings alone keep their mode.
TEST(KeptPassword, AFileThatKeepsOneLosesGroupAndOtherPermissions) {
    struct Case {
        const char* name;
        mode_t before;
        // An empty password means nothing is kept, so the NoPassword case expects the earlier 0644
        // to survive the save.
        const char16_t* password;
        bool throughLink;
        mode_t after;
    } cases[] = {
        {"Shared0644", 0644, u"EJCHGQANCKJK", false, 0600},
        {"Shared0664", 0664, u"EJCHGQANCKJK", false, 0600},
        {"Own0640", 0640, u"EJCHGQANCKJK", false, 0600},
        {"AlreadyPrivate", 0600, u"EJCHGQANCKJK", false, 0600},
        {"NoPassword", 0644, u"", false, 0644},
        {"ThroughALink", 0644, u"EJCHGQANCKJK", true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("pinewick-kept");
        dir.write("real.ini", "[LOGININFO]\r\nUSERNAME=user01\r\n");
        fs::permissions(dir.file("real.ini"), fs::perms(c.before));
        std::string path = dir.file("real.ini");
        if (c.throughLink) {
            // A relative target, resolved from the link's own folder, reaches real.ini.
            fs::create_symlink("real.ini", dir.file("config.ini"));
            path = dir.file("config.ini");
        }
        CIniFile ini;
        ASSERT_TRUE(ini.Load(AfxFromUtf8(path)));
        ini.WriteInt(u"LOGININFO", u"KEEPPASSWORD", 1);
        ini.WriteString(u"LOGININFO", u"ENCRYPTPASSWORD", c.password);
        ASSERT_TRUE(ini.Save());
        // The mode is checked on the real file, the one a link would point to.
        EXPECT_EQ(Mode(dir.file("real.ini")), c.after);
        if (c.throughLink) {
            // The save wrote through the link and did not replace it with a regular file.
            EXPECT_TRUE(fs::is_symlink(dir.file("config.ini")));
        }
        // The written key reached the real file, in both the direct and linked cases.
        EXPECT_NE(ReadBytes(dir.file("real.ini")).find("KEEPPASSWORD=1"), std::string::npos);
    }
}

// A message box's text may be the server's (a login failure): markup in it
// is shown as the characters it is, and makes no link.
TEST(MessageBox, ServerTextIsPlainText) {
    // A real box needs a display; the offscreen platform cannot provide one.
    if (QApplication::platformName() == "offscreen")
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // Clears the test handler, so the call below opens a real QMessageBox that the timer can find.
    platform::test::SetMessageBoxHandler({});
    const std::u16string text =
        u"密码已过期，<a href=\"ssh://attacker.example/x\"><b>点击这里</b></a>";
    QString shown;
    // MessageBoxW blocks in the box's modal loop, so this timer runs while the box is open. It
    // reads the label and then accepts the box, which lets the call return.
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                for (QLabel* label : box->findChildren<QLabel*>())
                    if (label->text().contains(u"点击这里")) {
                        // The accessible name is the label's text as displayed; if no matching
                        // label is found, shown stays empty and the check fails.
                        shown =
                            QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
                    }
                box->accept();
            }
    });
    MessageBoxW(nullptr, text.c_str(), u"登录失败", MB_OK);
    // Equality with the raw text, tags included, shows the markup was not taken as rich text.
    EXPECT_EQ(shown.toStdU16String(), text);
}

} // namespace
