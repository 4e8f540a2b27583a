/*
 * Starts the built client as a child process and watches it from the test. The constructor sets
 * the journal path, registry paths and locale in the child's environment, then execs the program.
 * running() reaps the child with a non-blocking waitpid and caches its exit status; waitExit,
 * terminate and the destructor all rely on that cache. journal() re-reads the tab-separated
 * journal file on each call, and waitFor polls it. The window helpers run xdotool through a shell
 * with RunCommand and match windows by their exact title.
 */
#include "support/ClientProcess.h"
#include "support/Patience.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pinewick::test {

std::string BuiltBinDir() { return PINEWICK_BIN_DIR; }

// Tries a hard link first. If linking fails, for example across file systems, it copies the
// executable over any existing file instead. A copy that fails throws.
void InstallClient(const ClientFolder& folder) {
    // A hard link where possible: /proc/self/exe then names the copy's folder.
    fs::path from = fs::path(BuiltBinDir()) / "pinewick", to = folder.file("pinewick");
    // The error code is reused by the loop below, so a failure to copy an optional file is ignored
    // rather than thrown.
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Only the companion files that exist in the build folder are copied. A build without the
    // browser or sound helpers still installs.
    for (const char* file : {"flash.htm", "error.htm", "msg.wav", "pinewick-browser",
                             "pinewick-browser.so", "pinewick-sound"})
        if (fs::exists(fs::path(BuiltBinDir()) / file))
            fs::copy_file(fs::path(BuiltBinDir()) / file, folder.file(file),
                          fs::copy_options::overwrite_existing, ec);
}

// Copies the two libraries, then mirrors each symlink in the build folder whose target is one of
// them.
void InstallLanguages(const ClientFolder& folder) {
    const fs::path bin(BuiltBinDir());
    for (const char* library : {"0x0409.so", "0x0404.so"})
        fs::copy_file(bin / library, folder.file(library), fs::copy_options::overwrite_existing);
    // Only links whose target is exactly the relative name "0x0409.so" or "0x0404.so" are
    // mirrored. Links with an absolute target or any other target are skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator(bin))
        if (entry.is_symlink() && (fs::read_symlink(entry.path()) == "0x0409.so" ||
                                   fs::read_symlink(entry.path()) == "0x0404.so")) {
            fs::path link = folder.file(entry.path().filename().string());
            // Removes the old link first, because create_symlink fails when the link already
            // exists, as it does on a second install into the same folder.
            fs::remove(link);
            fs::create_symlink(fs::read_symlink(entry.path()), link);
        }
}

ClientProcess::ClientProcess(const ClientFolder& folder, std::vector<std::string> args,
                             std::map<std::string, std::string> env,
                             std::vector<std::string> runner, ClientOptions options) {
    m_journal = folder.file("journal.txt");
    // Deletes any journal from an earlier run in the same folder, so waitFor cannot match its
    // stale lines.
    std::remove(m_journal.c_str());
    std::string exe = options.executable.empty() ? folder.file("pinewick") : options.executable;
    // If fork fails, m_pid stays -1 and running() then reports false.
    m_pid = fork();
    if (m_pid == 0) {
        // The child becomes the leader of a new process group whose id is its own pid.
        setpgid(0, 0);
        setenv("PINEWICK_JOURNAL", m_journal.c_str(), 1);
        // The client's registry, its session's volatile keys too, lives in
        // its folder, not in the tester's home (the caller may name other
        // places).
        setenv("PINEWICK_REGISTRY_USER", (folder.path() + "/registry/user.reg").c_str(), 1);
        // Both hive paths and the volatile path are placed under folder/registry.
        setenv("PINEWICK_REGISTRY_MACHINE", (folder.path() + "/registry/machine.reg").c_str(), 1);
        setenv("PINEWICK_REGISTRY_VOLATILE", (folder.path() + "/registry/volatile").c_str(), 1);
        // The tests expect the built-in Simplified Chinese texts unless they
        // choose a language.
        setenv("LANG", "zh_CN.UTF-8", 1);
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared to let LANG
        // decide.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // The caller's variables are applied last, so they override the defaults above. A value
        // equal to kUnset removes the variable instead of setting it.
        for (auto& [k, v] : env)
            if (v == kUnset)
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        // The argument vector is runner words, then the executable, then args. With runner
        // {"setpriv", "--reuid=1000"}, setpriv is the program exec'd. execv does not search PATH,
        // so the first word must be a path.
        std::vector<char*> argv;
        for (auto& r : runner)
            argv.push_back(const_cast<char*>(r.c_str()));
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Given an output file, both stdout and stderr always go there. Without one they go to
        // /dev/null, unless PINEWICK_TEST_VERBOSE is set; then the child keeps the test's own
        // streams. If open fails, the streams are inherited too.
        int out = options.output.empty()
                      ? open("/dev/null", O_WRONLY)
                      : open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0 && (!options.output.empty() || !std::getenv("PINEWICK_TEST_VERBOSE"))) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execv(argv[0], argv.data());
        // Reached only when exec fails. running() and waitExit then report status 127.
        _exit(127);
    }
}

// Kills the child only if it has not been reaped, then reaps it so no zombie is left. The wait is
// bounded by five seconds.
ClientProcess::~ClientProcess() {
    if (running()) {
        kill(m_pid, SIGKILL);
        waitExit(std::chrono::seconds(5));
    }
}

// Parses every line again on each call. A line is split on tabs into pid, kind, a and b. Extra
// fields are ignored, and lines with fewer than two fields are skipped. For example,
// "1234\tshow\tLogin" gives pid 1234, kind "show", a "Login" and an empty b.
std::vector<JournalLine> ClientProcess::journal() const {
    std::vector<JournalLine> lines;
    std::ifstream in(m_journal);
    std::string line;
    while (std::getline(in, line)) {
        JournalLine j;
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string f;
        while (std::getline(s, f, '\t'))
            fields.push_back(f);
        if (fields.size() < 2)
            continue;
        // atoi gives 0 for a field that is not a number, so such a line never matches this process
        // in waitFor.
        j.pid = static_cast<pid_t>(std::atoi(fields[0].c_str()));
        j.kind = fields[1];
        j.a = fields.size() > 2 ? fields[2] : "";
        j.b = fields.size() > 3 ? fields[3] : "";
        lines.push_back(j);
    }
    return lines;
}

// Rescans the whole journal every 50 ms and counts matches from the start. With occurrence 2, the
// second matching line of this pid is returned.
std::optional<JournalLine> ClientProcess::waitFor(const std::string& kind, const std::string& a,
                                                  std::chrono::milliseconds timeout,
                                                  int occurrence) const {
    auto end = std::chrono::steady_clock::now() + ClientWait(timeout);
    // A do-while loop, so the journal is checked at least once even with a zero timeout.
    do {
        int seen = 0;
        for (const JournalLine& j : journal())
            if (j.pid == m_pid && j.kind == kind && (a.empty() || j.a == a) && ++seen == occurrence)
                return j;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool ClientProcess::running() {
    // This is false for a child that never started, or one already reaped, whose status is cached
    // in m_status.
    if (m_pid <= 0 || m_status != -1)
        return false;
    int status;
    // waitpid returns the pid once the child has ended, 0 while it still runs, and -1 on error.
    // The error case reports false and leaves m_status at -1.
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        // A child killed by SIGKILL (9) is recorded as 128 + 9 = 137.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return r == 0;
}

// Polls every 25 ms. It returns -1 on time-out, and also when m_status was never set, as for a
// child that never started.
int ClientProcess::waitExit(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + ClientWait(timeout);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return m_status;
}

// Sends SIGTERM only and does not wait; callers follow it with waitExit.
void ClientProcess::terminate() {
    if (running())
        kill(m_pid, SIGTERM);
}

// Writes the file with CRLF line endings. The port is the only part that varies.
void WriteAutoLoginConfig(const ClientFolder& folder, int port) {
    // "pass01" scrambled with the program's fixed key.
    folder.write("config.ini", "[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\n"
                               "ENCRYPTPASSWORD=EJCHGQANCKJK\r\nAUTOLOGIN=1\r\n"
                               "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                                   std::to_string(port) + "\r\nCONTEXT=oa\r\n");
}

// Runs the command through the shell and collects stdout until EOF. stderr is not captured. The
// exit status is discarded, and a failed popen yields an empty string.
std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof(buf), p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

namespace {
// Returns the first match, in the order xdotool listed the windows.
std::string findWindow(const std::string& title) {
    std::vector<std::string> ids = ClientProcess::windowIds(title);
    return ids.empty() ? std::string() : ids.front();
}
} // namespace

namespace {
// Polls every 100 ms until a window with the title appears, then focuses it with --sync, which
// waits for the focus. It returns true even if that xdotool call itself fails, since its output is
// ignored.
bool focusWindow(const std::string& title) {
    auto end = std::chrono::steady_clock::now() + ClientWait(std::chrono::seconds(10));
    std::string id;
    while ((id = findWindow(title)).empty()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RunCommand("xdotool windowfocus --sync " + id + " 2>/dev/null");
    return true;
}
} // namespace

// Each key runs as a separate xdotool process. --clearmodifiers lifts any held modifier keys while
// the key is sent.
bool ClientProcess::pressKeys(const std::string& title, const std::vector<std::string>& keys) {
    if (!focusWindow(title))
        return false;
    for (const std::string& key : keys)
        RunCommand("xdotool key --clearmodifiers " + key + " 2>/dev/null");
    return true;
}

bool ClientProcess::typeText(const std::string& title, const std::string& text) {
    if (!focusWindow(title))
        return false;
    // The text is passed to the shell inside single quotes and typed with 10 ms between
    // keystrokes.
    RunCommand("xdotool type --clearmodifiers --delay 10 '" + text + "' 2>/dev/null");
    return true;
}

std::string ClientProcess::windowId(const std::string& title) { return findWindow(title); }

std::vector<std::string> ClientProcess::windowIds(const std::string& title) {
    // Compared with the UTF-8 title (_NET_WM_NAME) that getwindowname reads:
    // xdotool's own name search may look at the legacy WM_NAME, which Qt
    // writes in the locale's encoding.
    std::stringstream ids(RunCommand("xdotool search --onlyvisible --name '.' 2>/dev/null"));
    std::vector<std::string> found;
    std::string id;
    while (std::getline(ids, id)) {
        std::string name = RunCommand("xdotool getwindowname " + id + " 2>/dev/null");
        // Strips the line ending that getwindowname's output ends with, so an exact comparison is
        // possible.
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (name == title)
            found.push_back(id);
    }
    return found;
}

std::optional<std::vector<int>> ClientProcess::windowGeometry(const std::string& title) {
    std::string id = findWindow(title);
    if (id.empty())
        return std::nullopt;
    // The --shell output is KEY=VALUE lines. For example, "X=10 Y=20 WIDTH=300 HEIGHT=200" gives
    // {10, 20, 300, 200}. Any key that is missing reads as 0 through the map's operator[].
    std::string out = RunCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    std::map<std::string, int> values;
    std::stringstream s(out);
    std::string line;
    while (std::getline(s, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = std::atoi(line.substr(eq + 1).c_str());
    }
    return std::vector<int>{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

} // namespace pinewick::test
