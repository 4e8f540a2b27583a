// The client under GNOME Shell (headless, Wayland, the client through the
// shell's X server): closing its dialogs with real mouse clicks — About by
// 确定, the settings by 取消 and then by 确定 — leaves the shell and the client
// running, and the shell never has to find a window for the focus a closing
// dialog held: the client gives it to the frame first. (The shell aborts
// when that search fails, which a click's timestamp can make it do.) The
// clicks go through the shell's own input (its remote desktop
// interface), as a user's would: xdotool's clicks reach the X server alone,
// and the shell never sees them.
//
// The shell runs as an ordinary user (it refuses root) with a private system
// and session bus; in a container without a login manager /run/systemd is
// hidden in a private mount namespace (unshare -m, so the test runs as
// root). PINEWICK_GNOME_USER names another user than nobody, for runs beside
// a suite whose clients run as nobody (the client allows one copy per user).
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Desktop.h"
#include "support/TempDir.h"
#include "support/UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kAboutTitle = "关于松鸣";
const std::string kConfigTitle = "参数配置";

// Pointer and keys through the shell (org.gnome.Mutter.RemoteDesktop). The
// pointer goes to the bottom-right corner first (the top-left one opens the
// overview) and from there by a relative move.
const char* kInputScript = R"JS(
const {Gio, GLib} = imports.gi;
const bus = Gio.DBus.session;
const call = (path, iface, method, args, sig) => bus.call_sync('org.gnome.Mutter.RemoteDesktop',
    path, iface, method, args === null ? null : new GLib.Variant(sig, args), null, 0, 5000, null);
const session = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop',
    'CreateSession', null).deepUnpack()[0];
const S = 'org.gnome.Mutter.RemoteDesktop.Session';
call(session, S, 'Start', null);
for (const cmd of ARGV) {
    const [op, arg] = cmd.split(':');
    if (op === 'move') {
        const [x, y] = arg.split(',').map(Number);
        call(session, S, 'NotifyPointerMotionRelative', [10000, 10000], '(dd)');
        GLib.usleep(20000);
        call(session, S, 'NotifyPointerMotionRelative', [x - 1279, y - 799], '(dd)');
    } else if (op === 'click' || op === 'rclick') {
        const button = op === 'click' ? 0x110 : 0x111;
        call(session, S, 'NotifyPointerButton', [button, true], '(ib)');
        GLib.usleep(40000);
        call(session, S, 'NotifyPointerButton', [button, false], '(ib)');
    } else if (op === 'key') {
        call(session, S, 'NotifyKeyboardKeysym', [parseInt(arg, 16), true], '(ub)');
        call(session, S, 'NotifyKeyboardKeysym', [parseInt(arg, 16), false], '(ub)');
    }
    GLib.usleep(30000);
}
call(session, S, 'Stop', null);
)JS";

// A picture of part of the screen, through the shell: it lets only a few
// names take one, and this script takes one of those names first.
const char* kShotScript = R"JS(
const {Gio, GLib} = imports.gi;
const bus = Gio.DBus.session;
bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
    'RequestName', new GLib.Variant('(su)', ['org.gnome.Screenshot', 4]), null, 0, 5000, null);
const [x, y, w, h, file] = ARGV;
for (let attempt = 0; ; attempt++) {
    try {
        bus.call_sync('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot',
            'org.gnome.Shell.Screenshot', 'ScreenshotArea',
            new GLib.Variant('(iiiibs)', [+x, +y, +w, +h, false, file]), null, 0, 5000, null);
        break;
    } catch (e) {
        if (attempt > 20) throw e;
        GLib.usleep(100000);  // until the shell has seen the name taken
    }
}
)JS";

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A top-level window's client area on the screen: x, y, width, height.
std::optional<std::vector<int>> Geometry(const std::string& title) {
    std::string id = ClientProcess::windowId(title);
    if (id.empty())
        return std::nullopt;
    std::string out = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    std::vector<int> g;
    for (const char* key :
         {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"}) {
        size_t at = out.find(key);
        if (at == std::string::npos)
            return std::nullopt;
        g.push_back(std::atoi(out.c_str() + at + std::strlen(key)));
    }
    return g;
}

class GnomeShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
            const char* value = std::getenv(name);
            m_savedEnv.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        if (RunCommand("command -v gnome-shell").empty())
            GTEST_SKIP() << "gnome-shell is not installed (scripts/deps.sh installs it)";
        ASSERT_EQ(geteuid(), 0u) << "runs the shell as another user in a mount namespace";
        for (const char* tool : {"gjs", "unshare", "dbus-daemon", "xwininfo", "xdotool"})
            ASSERT_FALSE(RunCommand(std::string("command -v ") + tool).empty()) << tool;
        const char* name = std::getenv("PINEWICK_GNOME_USER");
        const passwd* pw = getpwnam(name != nullptr ? name : "nobody");
        ASSERT_TRUE(pw != nullptr && !UserSession::Setpriv().empty())
            << "needs setpriv and the user " << (name ? name : "nobody");
        m_user = std::make_unique<UserSession>(m_dir.path(), pw->pw_uid, pw->pw_gid);
        ASSERT_EQ(m_user->error(), "");
        for (const auto& [name, text] :
             {std::pair{"input.js", kInputScript}, {"shot.js", kShotScript}}) {
            m_dir.write(name, text);
            fs::permissions(m_dir.file(name), fs::perms::others_read, fs::perm_options::add);
        }
        m_runner = m_user->runner();
        StartShell();
        ASSERT_EQ(m_error, "");
        ASSERT_TRUE(m_server.ok()) << m_server.error();
    }

    void TearDown() override {
        // The next test starts from the display the test program was given.
        for (const auto& [name, value] : m_savedEnv)
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        if (m_shell > 0) {
            kill(-m_shell, SIGTERM);
            for (int i = 0; i < 50 && waitpid(m_shell, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(100ms);
            kill(-m_shell, SIGKILL);
            waitpid(m_shell, nullptr, 0);
        }
    }

    // The shell with its two buses, all in one process group; the test
    // talks to the shell's X server from here on.
    void StartShell() {
        const std::string run = m_user->runtime();
        const std::string user = "dbus-daemon --session --nofork --address=unix:path=" + run +
                                 "/bus & "
                                 "dbus-daemon --session --nofork --address=unix:path=" +
                                 run +
                                 "/system_bus & "
                                 "while [ ! -S " +
                                 run + "/bus ] || [ ! -S " + run +
                                 "/system_bus ]; do sleep 0.05; done; "
                                 "exec gnome-shell --headless --wayland --virtual-monitor 1280x800";
        std::string command = "[ -d /run/systemd ] && mount -t tmpfs tmpfs /run/systemd; exec";
        for (const std::string& part : m_runner)
            command += " " + Quote(part);
        command += " /usr/bin/env -i HOME=" + Quote(m_user->home()) +
                   " XDG_RUNTIME_DIR=" + Quote(run) +
                   " PATH=/usr/bin:/bin LANG=C.UTF-8 MUTTER_DEBUG=focus" +
                   " DBUS_SESSION_BUS_ADDRESS=unix:path=" + Quote(run + "/bus") +
                   " DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Quote(run + "/system_bus") + " sh -c " +
                   Quote(user);
        const std::string log = m_dir.file("shell.log");
        m_shell = fork();
        if (m_shell == 0) {
            setpgid(0, 0);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            execl("/usr/bin/unshare", "unshare", "-m", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        // Up when it says so; its X server's display is in the same log.
        const std::regex display("Using public X11 display (:[0-9]+)");
        std::smatch match;
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
            const std::string text = shellLog();
            if (text.find("GNOME Shell started") != std::string::npos &&
                std::regex_search(text, match, display)) {
                m_display = match[1];
                break;
            }
            if (!shellRunning()) {
                m_error = "gnome-shell ended at start:\n" + text;
                return;
            }
        }
        for (const auto& entry : fs::directory_iterator(run))
            if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                m_xauthority = entry.path();
        if (m_display.empty() || m_xauthority.empty()) {
            m_error = "gnome-shell did not start its X server in 20 s; see " + log;
            return;
        }
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("XAUTHORITY", m_xauthority.c_str(), 1);
        // The shell starts in the overview; Escape leaves it for the desktop.
        input({"key:ff1b"});
        std::this_thread::sleep_for(700ms);
    }

    // The shell's log: with MUTTER_DEBUG=focus, each focus change and why.
    std::string shellLog() {
        std::ifstream in(m_dir.file("shell.log"));
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    bool shellRunning() { return m_shell > 0 && waitpid(m_shell, nullptr, WNOHANG) == 0; }

    // Runs a command as the shell's user, on its session bus.
    std::string asUser(const std::string& command) {
        std::string line;
        for (const std::string& part : m_runner)
            line += Quote(part) + " ";
        line += "/usr/bin/env -i HOME=" + Quote(m_user->home()) +
                " XDG_RUNTIME_DIR=" + Quote(m_user->runtime()) +
                " DBUS_SESSION_BUS_ADDRESS=unix:path=" + Quote(m_user->runtime() + "/bus") + " " +
                command;
        return RunCommand(line + " 2>&1");
    }

    void input(const std::vector<std::string>& commands) {
        std::string command = "gjs " + Quote(m_dir.file("input.js"));
        for (const std::string& c : commands)
            command += " " + c;
        asUser(command);
    }

    // A picture of part of the screen (the shell's own drawing included),
    // as a PNG file; empty when the shell took none.
    std::string shot(int x, int y, int width, int height) {
        const std::string file = m_user->runtime() + "/shot.png";
        fs::remove(file);
        asUser("gjs " + Quote(m_dir.file("shot.js")) + " " + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height) +
               " " + Quote(file));
        return fs::exists(file) ? file : std::string();
    }

    // Clicks at a point of a window's client area.
    void clickIn(const std::vector<int>& window, int dx, int dy) {
        input({"move:" + std::to_string(window[0] + dx) + "," + std::to_string(window[1] + dy),
               "click"});
    }

    std::unique_ptr<ClientProcess> startClient() {
        InstallClient(m_folder);
        m_folder.write("config.ini",
                       "[LOGININFO]\r\nUSERNAME=user01\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
                           AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                           "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                           std::to_string(m_server.port()) + "\r\nCONTEXT=oa\r\n");
        // The folder is the user's (the executable stays root's).
        fs::permissions(m_folder.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            if (entry.path().filename() != "pinewick")
                m_user->own(entry.path());
        m_user->own(m_folder.path());
        std::map<std::string, std::string> env = m_user->env();
        env["DISPLAY"] = m_display;
        env["XAUTHORITY"] = m_xauthority;
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + m_user->runtime() + "/bus";
        env["QT_QPA_PLATFORM"] = "xcb";
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        return std::make_unique<ClientProcess>(m_folder, std::vector<std::string>{}, env, m_runner);
    }

    // Waits for a window to stand (or, with `shown` false, to be gone).
    std::optional<std::vector<int>> waitWindow(const std::string& title, bool shown = true) {
        for (int i = 0; i < 100; ++i) {
            std::optional<std::vector<int>> g = Geometry(title);
            if (g.has_value() == shown)
                return shown ? g : std::vector<int>{};
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // The window's geometry once two looks 300 ms apart agree.
    std::optional<std::vector<int>> stableWindow(const std::string& title) {
        std::optional<std::vector<int>> last = waitWindow(title);
        for (int i = 0; i < 20 && last; ++i) {
            std::this_thread::sleep_for(300ms);
            std::optional<std::vector<int>> now = Geometry(title);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> m_savedEnv;
    TempDir m_dir{"pinewick-gnome"};
    std::unique_ptr<UserSession> m_user;
    std::vector<std::string> m_runner;
    std::string m_error, m_display, m_xauthority;
    pid_t m_shell = -1;
    DemoServer m_server;
    ClientFolder m_folder;
};

TEST_F(GnomeShellTest, DialogsClosedByMouseLeaveTheShellRunning) {
    std::unique_ptr<ClientProcess> client = startClient();
    ASSERT_TRUE(client->waitFor("document", "", 30s)) << "the frame showed its page";
    std::optional<std::vector<int>> frame = waitWindow(kMainTitle);
    ASSERT_TRUE(frame) << "the frame stands";
    ASSERT_TRUE(shellRunning());

    // The frame's menu bar: 助手(F) at 28, 关于(A) at 134; 配置 is the first
    // item of 助手. The buttons by the dialogs' right and bottom edges.
    struct Case {
        std::string what, title;
        int menuX, itemY; // itemY 0: the menu bar's entry is the command
        int fromRight, fromBottom;
    };
    const Case cases[] = {
        {"About, 确定", kAboutTitle, 134, 0, 57, 71},
        {"settings, 取消", kConfigTitle, 28, 31, 45, 25},
        {"settings, 确定", kConfigTitle, 28, 31, 116, 25},
    };
    int opened[2] = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame = waitWindow(kMainTitle);
        ASSERT_TRUE(frame);
        // A drop-down menu that is slow to map on a busy machine can miss the
        // click on its item: the command is asked for again, a few times.
        const int occurrence = ++opened[c.title == kConfigTitle];
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            // Where the frame stands now, once the shell has settled it (it
            // may still be moving it to its place at first).
            frame = stableWindow(kMainTitle);
            ASSERT_TRUE(frame);
            clickIn(*frame, c.menuX, 9);
            if (c.itemY != 0) {
                std::this_thread::sleep_for(400ms + attempt * 400ms);
                clickIn(*frame, c.menuX + 24, c.itemY);
            }
            shown =
                client->waitFor("dialog", c.title, attempt < 2 ? 4s : 10s, occurrence).has_value();
            if (!shown && c.itemY != 0)
                ClientProcess::pressKeys(kMainTitle, {"Escape"}); // a menu left open
        }
        ASSERT_TRUE(shown) << (shellRunning() ? "the dialog did not open" : "gnome-shell ended");
        std::optional<std::vector<int>> dialog = waitWindow(c.title);
        ASSERT_TRUE(dialog) << "the dialog stands";
        const std::vector<int>& d = *dialog;
        const std::string id = ClientProcess::windowId(c.title);
        clickIn(d, d[2] - c.fromRight, d[3] - c.fromBottom);
        EXPECT_TRUE(waitWindow(c.title, false)) << "the click closed the dialog";
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(shellRunning()) << "gnome-shell ended; its log: " << m_dir.file("shell.log");
        ASSERT_TRUE(client->running()) << "the client ended";
        // The frame had the focus before the dialog went: the shell had no
        // focus of its own to move, the step that aborts it when the move
        // fails.
        std::stringstream hex;
        hex << "0x" << std::hex << std::stoul(id);
        EXPECT_EQ(shellLog().find("since we're unmanaging " + hex.str()), std::string::npos)
            << "the shell moved the focus away from the dialog " << hex.str();
    }
}

// The shell's AppIndicator extension turned on after the client started
// (Qt's icon is an XEmbed icon then): the client's icon comes to the top bar
// as a StatusNotifierItem, and a right click shows the shell's menu of it
// under the icon, whose 关于 opens the About box. The About box opened there
// and closed by a mouse click on 确定, with the frame shown and then with the
// frame hidden (its owner unmapped), leaves the shell running.
TEST_F(GnomeShellTest, TheIconComesToTheTopBarWhenTheExtensionIsTurnedOnLater) {
    const std::string extension = "ubuntu-appindicators@ubuntu.com";
    if (!fs::exists("/usr/share/gnome-shell/extensions/" + extension))
        GTEST_SKIP() << "the AppIndicator extension is not installed";
    std::unique_ptr<ClientProcess> client = startClient();
    ASSERT_TRUE(client->waitFor("document", "", 30s)) << "the frame showed its page";
    EXPECT_FALSE(client->waitFor("tray", "kind status-notifier", 0ms));

    asUser("gnome-extensions enable " + extension);
    ASSERT_TRUE(client->waitFor("tray", "kind status-notifier", 15s))
        << "no StatusNotifierItem host came: " << asUser("gnome-extensions info " + extension);
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(PollUntil(
        [&] {
            const std::string file = shot(0, 0, 1280, 32);
            return !file.empty() && (icon = FindIconInPicture(file)).has_value();
        },
        10s))
        << "the icon is not in the top bar";

    // A menu that is slow to appear on a busy machine can miss the click on
    // its item: the menu is opened again (after Escape), a few times.
    auto aboutFromTopBar = [&](int occurrence) {
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (attempt > 0)
                input({"key:ff1b"});
            input({"move:" + std::to_string(icon->first) + "," + std::to_string(icon->second),
                   "rclick"});
            // The menu stands under the icon once the desktop's blue is gone
            // from where its first item goes.
            PollUntil(
                [&] {
                    const std::string file = shot(std::max(icon->first - 20, 0), 50, 40, 16);
                    return !file.empty() && !MostlyBlue(file);
                },
                3s + attempt * 2s);
            std::this_thread::sleep_for(200ms);
            if (const char* shots = std::getenv("PINEWICK_SHOTS"); shots && attempt == 0) {
                const std::string file =
                    shot(std::clamp(icon->first - 240, 0, 1280 - 480), 0, 480, 200);
                if (!file.empty())
                    fs::copy_file(file, std::string(shots) + "/gnome-appindicator-late-menu.png",
                                  fs::copy_options::overwrite_existing);
            }
            // 关于, the menu's first item, just under the top bar.
            input({"move:" + std::to_string(icon->first) + ",58", "click"});
            opened = client
                         ->waitFor("dialog", kAboutTitle, attempt < 2 ? 5s : 10s,
                                   static_cast<int>(occurrence))
                         .has_value();
        }
        return opened;
    };
    ASSERT_TRUE(aboutFromTopBar(1)) << "关于 did not open the About box";
    ASSERT_TRUE(shellRunning());

    // About closed by a mouse click on 确定, with the frame shown, then
    // hidden (助手, then X: 退出 hides the frame where there is a tray).
    auto closeAbout = [&] {
        std::optional<std::vector<int>> d = waitWindow(kAboutTitle);
        ASSERT_TRUE(d);
        clickIn(*d, (*d)[2] - 57, (*d)[3] - 71);
        EXPECT_TRUE(waitWindow(kAboutTitle, false)) << "the click closed the About box";
        std::this_thread::sleep_for(700ms);
        ASSERT_TRUE(shellRunning()) << "gnome-shell ended; its log: " << m_dir.file("shell.log");
    };
    closeAbout();
    std::optional<std::vector<int>> frame = stableWindow(kMainTitle);
    ASSERT_TRUE(frame);
    clickIn(*frame, 28, 9);
    std::this_thread::sleep_for(600ms);
    ClientProcess::pressKeys(kMainTitle, {"x"});
    ASSERT_TRUE(waitWindow(kMainTitle, false)) << "the frame did not hide";
    ASSERT_TRUE(aboutFromTopBar(2)) << "关于 did not open the About box over the hidden frame";
    closeAbout();
    ASSERT_TRUE(client->running());
}

} // namespace
