// Saving survives being killed: a child process saves over and over, the way
// the login and settings dialogs save config.ini and the registry saves its
// hives, and is killed with SIGKILL at a random moment, a thousand times. The
// file must always hold one whole version that some save wrote.
#include "config/IniFile.h"
#include "support/TempDir.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
namespace fs = std::filesystem;

namespace {

constexpr int kKills = 1000;

// Forks a child that runs `work` until it is killed after a random pause of
// up to two milliseconds (the child starts saving at once).
void KillWhileWorking(std::mt19937& random, const std::function<void()>& work) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            work();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
}

// The settings as the dialogs write them: the program's options, then the
// login options, in the store's order.
void WriteSettings(CIniFile& ini, int round) {
    ini.WriteInt(u"PINEWICK", u"INTERVAL", round % 2 ? 5 : 3);
    ini.WriteInt(u"PINEWICK", u"WINDOWSTART", round % 2);
    ini.WriteInt(u"PINEWICK", u"REALQUIT", round % 2);
    ini.WriteInt(u"PINEWICK", u"SOUND", 1 - round % 2);
    ini.WriteString(u"LOGININFO", u"USERNAME", round % 2 ? u"张三" : u"user01");
    ini.WriteString(u"LOGININFO", u"ENCRYPTPASSWORD",
                    round % 2 ? u"2D3C4B5A69788796A5B4C3D2E1F0" : u"");
    ini.WriteInt(u"LOGININFO", u"AUTOLOGIN", round % 2);
}

TEST(KillDuringSave, ConfigIniIsAlwaysOneWholeVersion) {
    TempDir temp("pinewick-kill");
    const std::string path = temp.file("config.ini");
    WriteBytes(path, "[SERVERINFO]\r\nSERVER=oa.example.com\r\nPORT=7890\r\nCONTEXT=oa\r\n");

    // Every version a save can write: the file as it was, then each round's.
    std::set<std::string> versions{ReadBytes(path)};
    {
        TempDir scratch("pinewick-kill-versions");
        WriteBytes(scratch.file("config.ini"), ReadBytes(path));
        CIniFile ini;
        ini.SetCodePage(CP_UTF8);
        ASSERT_TRUE(ini.Load(AfxFromUtf8(scratch.file("config.ini"))));
        for (int round = 0; round < 2; ++round) {
            WriteSettings(ini, round);
            ASSERT_TRUE(ini.Save());
            versions.insert(ReadBytes(scratch.file("config.ini")));
        }
    }
    ASSERT_EQ(versions.size(), 3u);

    std::mt19937 random(20261213);
    int round = 0;
    for (int i = 0; i < kKills; ++i) {
        KillWhileWorking(random, [&] {
            CIniFile ini;
            ini.SetCodePage(CP_UTF8);
            if (!ini.Load(AfxFromUtf8(path)))
                _exit(3);
            WriteSettings(ini, round++);
            ini.Save();
        });
        if (HasFatalFailure())
            return;
        const std::string now = ReadBytes(path);
        ASSERT_EQ(versions.count(now), 1u) << "after kill " << i << " config.ini holds:\n" << now;
    }
}

TEST(KillDuringSave, RegistryHivesAreAlwaysOneWholeVersion) {
    TempDir temp("pinewick-kill-reg");
    const std::string hive = temp.file("user.reg");
    setenv("PINEWICK_REGISTRY_USER", hive.c_str(), 1);
    setenv("PINEWICK_REGISTRY_VOLATILE", temp.file("volatile").c_str(), 1);

    // Two values written in turn: every whole hive holds both, each with
    // the text of one round.
    auto write = [](int round) {
        HKEY key = nullptr;
        if (RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Pinewick\\Kill", &key) != ERROR_SUCCESS)
            _exit(3);
        std::u16string text(200 + round % 50, round % 2 ? u'甲' : u'a');
        for (const char16_t* name : {u"First", u"Second"})
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
    };
    write(0);
    // Whole: each value one round's text, all of it, on a line of its own.
    auto whole = [](const std::string& text) {
        for (const std::string name : {"First", "Second"}) {
            const std::string start = "\n\"" + name + "\"=\"";
            size_t from = text.find(start);
            if (from == std::string::npos)
                return false;
            from += start.size();
            size_t end = text.find("\"\n", from);
            if (end == std::string::npos)
                return false;
            const std::string value = text.substr(from, end - from);
            const std::string unit = value.rfind("a", 0) == 0 ? "a" : "甲";
            const size_t count = value.size() / unit.size();
            if (count < 200 || count >= 250 || value != [&] {
                    std::string same;
                    for (size_t i = 0; i < count; ++i)
                        same += unit;
                    return same;
                }())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(whole(ReadBytes(hive))) << ReadBytes(hive);

    std::mt19937 random(13122026);
    int round = 1;
    for (int i = 0; i < kKills; ++i) {
        KillWhileWorking(random, [&] { write(round++); });
        if (HasFatalFailure())
            return;
        const std::string now = ReadBytes(hive);
        ASSERT_TRUE(whole(now)) << "after kill " << i << " the hive holds:\n" << now;
        // A killed writer leaves its lock behind for the next one to take.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Pinewick\\Kill", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    unsetenv("PINEWICK_REGISTRY_USER");
    unsetenv("PINEWICK_REGISTRY_VOLATILE");
}

} // namespace
