/*
 * Starts desktop programs in a forked child with extra environment variables and a log file, and
 * inspects the desktop through shell tools: the session bus through gdbus, windows through
 * xdotool, and pixels of the screen or of a picture through ImageMagick's text dump. Every query
 * parses the text the tool printed, and lines that do not match the expected form are skipped. The
 * pixel checks share ForEachPixel: FindIconInDump averages the positions of strongly green pixels,
 * and MostlyBlue counts strongly blue ones.
 */
#include "support/Desktop.h"

#include "support/ClientProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pinewick::test {

DesktopProcess::DesktopProcess(std::vector<std::string> argv,
                               const std::map<std::string, std::string>& env,
                               const std::string& log) {
    // The environment and the redirection below change only the child, so the test process keeps
    // its own settings.
    m_pid = fork();
    if (m_pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // When the log cannot be opened, the child keeps writing to the test's own stdout and
        // stderr.
        if (FILE* out = std::fopen(log.c_str(), "w")) {
            dup2(fileno(out), STDOUT_FILENO);
            dup2(fileno(out), STDERR_FILENO);
        }
        std::vector<char*> args;
        // argv is taken by value, so data() gives the writable char pointers that execvp expects.
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit keeps a child whose exec failed from running the test process's exit handlers; 127
        // is the shell's status for a command not found.
        _exit(127);
    }
}

DesktopProcess::~DesktopProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Waiting reaps the child, so no zombie remains; it blocks until the program has ended.
        waitpid(m_pid, nullptr, 0);
    }
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // done() is checked before the clock, so a condition that already holds returns true even with
    // a zero timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool SessionNameHasOwner(const std::string& name) {
    // Errors are discarded, so a failed call leaves no "true" in the output and reads as false.
    return RunCommand("gdbus call --session --dest org.freedesktop.DBus --object-path / --method "
                      "org.freedesktop.DBus.NameHasOwner " +
                      name + " 2>/dev/null")
               .find("true") != std::string::npos;
}

std::set<std::string> VisibleWindows() {
    std::set<std::string> ids;
    // An empty name pattern matches every window, so the list holds all visible windows.
    std::stringstream list(RunCommand("xdotool search --onlyvisible --name '' 2>/dev/null"));
    for (std::string id; std::getline(list, id);)
        if (!id.empty())
            ids.insert(id);
    return ids;
}

std::optional<ScreenWindow> WindowGeometry(const std::string& id) {
    std::string out = RunCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    ScreenWindow w;
    w.id = id;
    // %*d skips the window number; all four numbers must parse, otherwise there is no result.
    if (std::sscanf(out.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &w.x, &w.y,
                    &w.width, &w.height) != 4)
        return std::nullopt;
    return w;
}

namespace {

// Calls `pixel` with each pixel (x, y, red, green, blue) of ImageMagick's
// text dump of a picture.
void ForEachPixel(const std::string& dump,
                  const std::function<void(int x, int y, int r, int g, int b)>& pixel) {
    std::stringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        int x, y, r, g, b;
        // A line such as "3,4: (10,200,30,255)" gives pixel(3,4,10,200,30); the dump's header line
        // does not match and is skipped.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) == 5)
            pixel(x, y, r, g, b);
    }
}

std::string PictureDump(const std::string& file) {
    return RunCommand("convert '" + file + "' txt:- 2>/dev/null");
}

// The middle of the client's icon (its green) in ImageMagick's text dump of
// a picture, offset by (x, y).
std::optional<std::pair<int, int>> FindIconInDump(const std::string& dump, int x, int y) {
    long sx = 0, sy = 0, n = 0;
    ForEachPixel(dump, [&](int px, int py, int r, int g, int b) {
        // For example (10,200,30) counts as green, but (100,150,100) does not, because 150 is not
        // above 100 + 60.
        if (g > r + 60 && g > b + 40) {
            sx += px;
            sy += py;
            ++n;
        }
    });
    // Fewer than 20 green pixels are not taken as the icon; the integer mean is shifted by (x, y)
    // so that a crop's result is in screen coordinates.
    if (n < 20)
        return std::nullopt;
    return std::make_pair(x + static_cast<int>(sx / n), y + static_cast<int>(sy / n));
}

} // namespace

std::optional<std::pair<int, int>> FindClientIcon(int x, int y, int width, int height) {
    // The crop geometry reads WIDTHxHEIGHT+X+Y, taken from the root window.
    return FindIconInDump(RunCommand("import -silent -window root -crop " + std::to_string(width) +
                                     "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                                     std::to_string(y) + " txt:- 2>/dev/null"),
                          x, y);
}

std::optional<std::pair<int, int>> FindIconInPicture(const std::string& file) {
    return FindIconInDump(PictureDump(file), 0, 0);
}

bool MostlyBlue(const std::string& file) {
    int blue = 0, all = 0;
    ForEachPixel(PictureDump(file), [&](int, int, int r, int g, int b) {
        ++all;
        blue += b > r + 60 && b > g + 40;
    });
    // More than half of the pixels must be blue; an empty or unreadable dump gives false.
    return all > 0 && blue * 2 > all;
}

} // namespace pinewick::test
