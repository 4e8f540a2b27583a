// Saving survives being killed: a child process saves over and over (config.ini
// through the program's login and settings dialogs, the registry's hives
// through its API) and is killed with SIGKILL at a random moment, a thousand
// times. The file must always hold one whole version that some save wrote.
#include "config/IniFile.h"
#include "support/TempDir.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Runs the dialog saver on config.ini: with rounds, to the end; without,
// until it says it is saving, after which a random pause of up to `window`
// and SIGKILL.
struct Saver {
    bool ranToTheEnd = false;
    bool killed = false;
};
Saver RunSaver(const std::string& path, int rounds, std::mt19937* random,
               std::chrono::microseconds window) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string count = std::to_string(rounds);
        if (rounds > 0)
            execl(PINEWICK_DIALOG_SAVER, "dialog_saver", path.c_str(), count.c_str(), nullptr);
        else
            execl(PINEWICK_DIALOG_SAVER, "dialog_saver", path.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    Saver saver;
    char line[16] = {};
    if (random != nullptr) {
        if (read(out[0], line, sizeof line) > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds((*random)() % window.count()));
            kill(child, SIGKILL);
        }
    } else {
        while (read(out[0], line, sizeof line) > 0) {
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    saver.ranToTheEnd = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    saver.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return saver;
}

// Every setting either dialog writes, so that no save adds a line and the
// versions a save can leave are few.
const char kStart[] =
    "[PINEWICK]\r\nINTERVAL=5\r\nWINDOWSTART=0\r\nREALQUIT=0\r\nSOUND=1\r\n"
    "[LOGININFO]\r\nUSERNAME=bob\r\nAUTHMODE=0\r\nKEEPPASSWORD=0\r\nENCRYPTPASSWORD=\r\n"
    "AUTOLOGIN=0\r\n[SERVERINFO]\r\nSERVER=oa.example.com\r\nPORT=7890\r\nCONTEXT=oa\r\n";

TEST(KillDuringSave, ConfigIniFromTheDialogsIsAlwaysOneWholeVersion) {
    TempDir temp("pinewick-kill");
    setenv("PINEWICK_REGISTRY_USER", temp.file("user.reg").c_str(), 1);
    setenv("PINEWICK_REGISTRY_MACHINE", temp.file("machine.reg").c_str(), 1);
    setenv("XDG_CONFIG_HOME", temp.file("xdg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
    const std::string path = temp.file("config.ini");

    // The versions: the file as it was and what each save of three rounds
    // left. A saver that starts again from any of them (always with an even
    // round) leaves only these.
    WriteBytes(path, kStart);
    std::set<std::string> versions{kStart};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunSaver(path, 3, nullptr, {}).ranToTheEnd);
    const auto perRound = (std::chrono::steady_clock::now() - started) / 3;
    for (int n = 0; n < 6; ++n)
        versions.insert(ReadBytes(path + "." + std::to_string(n)));
    ASSERT_EQ(versions.size(), 6u) << "the start, and each save of the first two rounds and a half";

    // Killed anywhere in the first two rounds after the first dialog is up.
    const auto window =
        std::max(std::chrono::duration_cast<std::chrono::microseconds>(perRound * 2),
                 std::chrono::microseconds(2000));
    std::mt19937 random(20261213);
    int duringSave = 0;
    WriteBytes(path, kStart);
    for (int i = 0; i < kKills; ++i) {
        Saver saver = RunSaver(path, 0, &random, window);
        ASSERT_TRUE(saver.killed) << "the saver ended by itself at kill " << i;
        const std::string now = ReadBytes(path);
        ASSERT_EQ(versions.count(now), 1u) << "after kill " << i << " config.ini holds:\n" << now;
        // Killed while the new file was being written or put in place.
        duringSave += std::filesystem::exists(path + ".tmp");
    }
    // Enough kills fell inside a save for the test to mean something.
    EXPECT_GE(duringSave, 10) << "of " << kKills;
    std::printf("%d of %d kills fell inside a save (a round takes %lld ms)\n", duringSave, kKills,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(perRound).count()));
    for (const char* name :
         {"PINEWICK_REGISTRY_USER", "PINEWICK_REGISTRY_MACHINE", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        unsetenv(name);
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
