// Runs the real pinewick executable for end-to-end tests: a copy of it in a
// temporary folder (so config.ini and language libraries lie beside it), with
// a journal of what it showed, on the test's X display.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

struct JournalLine {
    pid_t pid = 0;
    std::string kind, a, b;
};

// The folder the executable is copied into, with its config.ini.
class ClientFolder : public TempDir {
public:
    ClientFolder() : TempDir("pinewick-client") {}
    // A folder whose name starts with the prefix (spaces and any characters
    // but "/" allowed).
    explicit ClientFolder(const std::string& prefix) : TempDir(prefix) {}
};

// Less common ways to start the client.
struct ClientOptions {
    std::string executable; // run this instead of the folder's copy
    std::string output;     // a file for its standard output and error
};

class ClientProcess {
public:
    // Starts folder/pinewick with the arguments and extra environment; its
    // registry hives are folder/registry/{user,machine}.reg unless the
    // environment names others. It runs in Simplified Chinese (LANG
    // zh_CN.UTF-8, no LC_ALL or LC_MESSAGES) unless the environment given
    // says otherwise (a variable given the value kUnset is removed). A
    // runner (such as setpriv and its options) starts the executable when
    // given.
    static constexpr const char* kUnset = "\x01unset";
    ClientProcess(const ClientFolder& folder, std::vector<std::string> args = {},
                  std::map<std::string, std::string> env = {}, std::vector<std::string> runner = {},
                  ClientOptions options = {});
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::vector<JournalLine> journal() const;
    // Waits for a journal line of this process with the kind (and first field
    // when given); returns it.
    std::optional<JournalLine> waitFor(const std::string& kind, const std::string& a = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                       int occurrence = 1) const;
    // Waits for the process to end; its exit code, or -1 on time-out, or
    // 128 + signal when a signal ended it.
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running();
    void terminate();

    // Presses keys in the top-level window titled exactly `title` (xdotool).
    static bool pressKeys(const std::string& title, const std::vector<std::string>& keys);
    // Types text into the focused control of that window.
    static bool typeText(const std::string& title, const std::string& text);
    // The X id of the mapped top-level window titled exactly `title`, or empty.
    static std::string windowId(const std::string& title);
    // Every mapped top-level window titled exactly `title`.
    static std::vector<std::string> windowIds(const std::string& title);
    // The geometry "x y width height" of that window, if mapped.
    static std::optional<std::vector<int>> windowGeometry(const std::string& title);

private:
    std::string m_journal;
    pid_t m_pid = -1;
    int m_status = -1;
};

// The program's folder as built, and a copy of the executable in a folder.
std::string BuiltBinDir();
void InstallClient(const ClientFolder& folder);
// The built language libraries (0x0409.so, 0x0404.so) copied beside it, with
// the links the build lays out for the other ids of their languages.
void InstallLanguages(const ClientFolder& folder);
// A config.ini that logs user01 (password pass01) in at once to the server
// on 127.0.0.1:port, context oa.
void WriteAutoLoginConfig(const ClientFolder& folder, int port);
// Runs a command and returns its standard output.
std::string RunCommand(const std::string& command);

} // namespace pinewick::test
