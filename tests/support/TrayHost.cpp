/*
 * Starts trayer as an X system tray host along the bottom edge, then finds docked icons by reading
 * its panel's window tree with xwininfo. The constructor makes a log file, forks trayer with its
 * output there, and polls xdotool until a visible window of class name "panel" belonging to trayer
 * appears, trayer exits, or the wait ends; each failure leaves m_error set and m_panel empty.
 * icons() and waitForIcon() find nothing without m_panel, and stop() clears it. The free functions
 * move and click the pointer, sample the screen's colour and wait for menus, all through shell
 * commands run by RunCommand.
 */
#include "support/TrayHost.h"

#include "support/ClientProcess.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pinewick::test {

namespace {

using Clock = std::chrono::steady_clock;

// Only trailing newlines, carriage returns and spaces are removed.
void trimLine(std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
}

// One line of `xwininfo -tree`:
//   0x40000d "Pinewick": ("pinewick" "Pinewick")  22x24+0+0  +1+999
// gives the window's id, its class and its absolute place.
std::optional<ScreenWindow> parseTreeLine(const std::string& line, std::string& windowClass) {
    // For the example line: id "0x40000d"; the text between ": (" and ")" yields class Pinewick as
    // its last quoted string; "22x24" gives width 22 and height 24; "+1+999" read with %d%d gives
    // x=1 and y=999, since each sign starts a new number.
    std::istringstream in(line);
    ScreenWindow w;
    // Lines not starting with a hex id, such as headers and blank lines, are rejected.
    if (!(in >> w.id) || w.id.rfind("0x", 0) != 0)
        return std::nullopt;
    size_t open = line.find(": (");
    // When ": (" is missing, close is npos as well and the line is rejected.
    size_t close = open == std::string::npos ? open : line.find(')', open);
    if (close == std::string::npos)
        return std::nullopt;
    // The class is the last quoted string inside the parentheses.
    std::string names = line.substr(open + 3, close - open - 3);
    size_t lastQuote = names.rfind('"');
    // A quote is needed before the last one; with fewer than two quotes the class comes out empty.
    size_t firstQuote = lastQuote == std::string::npos || lastQuote == 0
                            ? std::string::npos
                            : names.rfind('"', lastQuote - 1);
    windowClass = firstQuote == std::string::npos
                      ? std::string()
                      : names.substr(firstQuote + 1, lastQuote - firstQuote - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string relative, absolute;
    rest >> relative >> absolute;
    // The size token also carries the relative offset, "+0+0" in the example, which %dx%d leaves
    // unread.
    if (std::sscanf(relative.c_str(), "%dx%d", &w.width, &w.height) != 2 ||
        std::sscanf(absolute.c_str(), "%d%d", &w.x, &w.y) != 2)
        return std::nullopt;
    return w;
}

bool viewable(const std::string& id) {
    // An unknown id gives no output from xwininfo and so counts as not viewable.
    return RunCommand("xwininfo -id " + id + " 2>/dev/null").find("Map State: IsViewable") !=
           std::string::npos;
}

} // namespace

TrayHost::TrayHost() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pinewick-trayer-XXXXXX";
    // mkostemp both creates and opens the file, with O_CLOEXEC for the same reason as below: only
    // the dup2 copies reach trayer.
    const int logFd = mkostemp(pattern.data(), O_CLOEXEC);
    if (logFd < 0) {
        m_error = "cannot make trayer's log file";
        return;
    }
    m_logPath = pattern;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Trayer goes away with the test even when the test dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The same guard as for PR_SET_PDEATHSIG above: a parent gone before prctl means the child
        // would never be signalled.
        if (getppid() != parent)
            _exit(127);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        // A panel 26 pixels high at the bottom-left of the screen.
        execlp("trayer", "trayer", "--edge", "bottom", "--align", "left", "--height", "26",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(logFd);
    if (pid < 0) {
        m_error = "fork failed";
        return;
    }
    // m_pid is set only once fork has succeeded, so stop() never signals -1.
    m_pid = pid;

    // Trayer is a GTK program: on a busy machine its first start (the theme,
    // the font cache) can take seconds.
    const auto end = Clock::now() + ClientWait(std::chrono::seconds(30));
    for (;;) {
        // --all makes every condition apply at once: windows of this pid, visible, with class name
        // exactly "panel".
        std::string id = RunCommand("xdotool search --all --onlyvisible --pid " +
                                    std::to_string(m_pid) + " --classname '^panel$' 2>/dev/null");
        trimLine(id);
        if (!id.empty()) {
            // The first of them, should it ever make more than one.
            m_panel = id.substr(0, id.find('\n'));
            break;
        }
        int status = 0;
        // A trayer that has exited is reaped here, and m_pid reset so stop() leaves it alone.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "trayer ended before its panel showed: " + ReadBytes(m_logPath);
            return;
        }
        if (Clock::now() > end) {
            // What it has made so far, mapped or not, and whether it runs.
            m_error = "trayer's panel did not show; its windows:\n" +
                      RunCommand("for w in $(xdotool search --pid " + std::to_string(m_pid) +
                                 " 2>/dev/null); do xwininfo -id $w 2>/dev/null | grep -E "
                                 "'xwininfo|Map State'; done; ps -o stat,wchan:20,cmd -p " +
                                 std::to_string(m_pid)) +
                      "\nits output: " + ReadBytes(m_logPath);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // It reports at start-up when the screen's tray is someone else's.
    if (ReadBytes(m_logPath).find("another systray") != std::string::npos) {
        // Clearing the panel makes icons() return nothing, while trayer keeps running until
        // stop().
        m_error = "another tray host serves this screen: " + ReadBytes(m_logPath);
        m_panel.clear();
    }
}

TrayHost::~TrayHost() {
    stop();
    if (!m_logPath.empty())
        std::remove(m_logPath.c_str());
}

void TrayHost::stop() {
    if (m_pid <= 0)
        return;
    // The same shutdown as Tinyproxy::stop(): SIGTERM, up to 5 s of waiting, then SIGKILL.
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    // With the panel cleared, icons() returns nothing after stopping.
    m_panel.clear();
}

// Every line of the panel's tree, at any depth, is parsed; only viewable windows whose class
// matches exactly are kept, at one xwininfo call per candidate.
std::vector<ScreenWindow> TrayHost::icons(const std::string& windowClass) const {
    std::vector<ScreenWindow> found;
    if (m_panel.empty())
        return found;
    std::istringstream tree(RunCommand("xwininfo -id " + m_panel + " -tree 2>/dev/null"));
    std::string line;
    while (std::getline(tree, line)) {
        std::string cls;
        std::optional<ScreenWindow> w = parseTreeLine(line, cls);
        if (w && cls == windowClass && viewable(w->id))
            found.push_back(*w);
    }
    return found;
}

std::optional<ScreenWindow> TrayHost::waitForIcon(const std::string& windowClass,
                                                  std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + ClientWait(timeout);
    do {
        std::vector<ScreenWindow> docked = icons(windowClass);
        // Succeeds only with exactly one matching icon of nonzero size; none or several keep it
        // waiting. The do-while looks at least once, even with a zero timeout.
        if (docked.size() == 1 && docked[0].width > 0 && docked[0].height > 0)
            return docked[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return std::nullopt;
}

void ClickOnScreen(int x, int y, int button, int count) {
    // "mousemove --sync" waits for the pointer to move, which it never does
    // when it is there already.
    std::string at = RunCommand("xdotool getmouselocation --shell 2>/dev/null");
    std::string to = std::to_string(x) + " " + std::to_string(y);
    // The position counts as reached only when the X= and Y= lines match exactly; then the click
    // goes wherever the pointer already is.
    std::string move =
        at.find("X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n") == std::string::npos
            ? "mousemove --sync " + to + " "
            : "";
    // With count above 1, the clicks come 80 ms apart.
    RunCommand("xdotool " + move + "click --repeat " + std::to_string(count) + " --delay 80 " +
               std::to_string(button) + " 2>/dev/null");
}

std::optional<Color> MeanColor(const ScreenWindow& area) {
    std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                       std::to_string(area.x) + "+" + std::to_string(area.y);
    // ImageMagick's import grabs the area from the root window; scaling to one pixel averages it,
    // and each channel, from 0 to 1, is printed as 0 to 255 rounded, e.g. r=0.5 gives
    // int(128.0)=128.
    std::string out = RunCommand(
        "import -silent -window root -crop " + crop +
        " +repage png:- 2>/dev/null | convert png:- -scale '1x1!' -format "
        "'%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info: 2>/dev/null");
    Color c;
    // Output that does not hold three numbers, such as after a failed grab, gives nullopt.
    if (std::sscanf(out.c_str(), "%d %d %d", &c.red, &c.green, &c.blue) != 3)
        return std::nullopt;
    return c;
}

bool WaitForDropDownMenu(const std::string& windowClass, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + ClientWait(timeout);
    do {
        std::istringstream ids(
            RunCommand("xdotool search --onlyvisible --class '^" + windowClass + "$' 2>/dev/null"));
        std::string id;
        // A menu shown once more keeps its override-redirect window but may
        // lose its window type.
        while (std::getline(ids, id))
            if (RunCommand("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null")
                        .find("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU") != std::string::npos ||
                RunCommand("xwininfo -id " + id + " 2>/dev/null")
                        .find("Override Redirect State: yes") != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

bool ChooseInTheFirstMenu(const std::string& windowTitle, const std::string& key) {
    // Opens the first menu with Alt+F in the window of that title and waits with
    // WaitForDropDownMenu's default arguments; true means the key was sent, not that anything was
    // chosen.
    if (!ClientProcess::pressKeys(windowTitle, {"alt+f"}) || !WaitForDropDownMenu())
        return false;
    RunCommand("xdotool key --clearmodifiers " + key + " 2>/dev/null");
    return true;
}

} // namespace pinewick::test
