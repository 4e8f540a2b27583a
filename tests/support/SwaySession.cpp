/*
 * Starts a headless sway as a given user in a process group of its own, waits until its IPC
 * socket, Wayland socket and X display all exist, and then lets tests query and drive it. The
 * constructor writes a config whose exec line records $DISPLAY in the user's runtime folder,
 * forks, and polls that folder and that file. Later calls (swaymsg, screenshot) are prefixed with
 * the same setpriv runner in m_runner, so they act as that user too. window() walks the JSON from
 * get_tree, and the destructor signals the whole group.
 */
#include "support/SwaySession.h"

#include "support/ClientProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pinewick::test {

namespace {
// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
} // namespace

SwaySession::SwaySession(uid_t uid, gid_t gid) {
    m_user = std::make_unique<UserSession>(m_dir.path(), uid, gid);
    // When the user session could not be set up, its error is kept and nothing is started, so
    // m_pid stays -1 and the destructor does nothing.
    if (!m_user->error().empty()) {
        m_error = m_user->error();
        return;
    }
    // This prefix runs any command as uid and gid with no supplementary groups; swaymsg() and
    // screenshot() prepend it as well.
    m_runner = {UserSession::Setpriv(), "--reuid=" + std::to_string(uid),
                "--regid=" + std::to_string(gid), "--clear-groups"};
    // sway tells its X server's display through a command it runs.
    const std::string displayFile = m_user->runtime() + "/display";
    m_dir.write("sway.conf", "output HEADLESS-1 resolution 1280x800\n"
                             "xwayland force\n"
                             "exec sh -c 'echo $DISPLAY > " +
                                 displayFile + "'\n");
    // The config sits in the test's own temporary folder, so sway, running as the other user,
    // needs read access to it.
    fs::permissions(m_dir.file("sway.conf"), fs::perms::others_read, fs::perm_options::add);
    m_pid = fork();
    if (m_pid == 0) {
        // A group of its own lets the destructor's kill(-pid) reach sway's X server and the
        // commands it runs, not just sway.
        setpgid(0, 0);
        // sway's output is not read, so all three standard streams go to /dev/null.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<std::string> args = m_runner;
        // env -i drops the test's environment, so sway sees only these variables; the full argv is
        // the setpriv options, then env, the variables, and sway -c with the config.
        for (const std::string& arg :
             {std::string("/usr/bin/env"), std::string("-i"), "HOME=" + m_user->home(),
              "XDG_RUNTIME_DIR=" + m_user->runtime(), std::string("WLR_BACKENDS=headless"),
              std::string("WLR_LIBINPUT_NO_DEVICES=1"), std::string("PATH=/usr/bin:/bin"),
              std::string("sway"), std::string("-c"), m_dir.file("sway.conf")})
            args.push_back(arg);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // execv does not search PATH, so argv[0] is used as the path Setpriv() returns; 127 marks
        // a failed exec.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Polls up to 200 times, 50 ms apart (about 10 seconds), and stops as soon as all three values
    // are known.
    for (int i = 0; i < 200 && (m_socket.empty() || m_wayland.empty() || m_display.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_user->runtime(), ec)) {
            std::string name = entry.path().filename();
            // The IPC socket is the sway-ipc.* entry; the Wayland socket is a wayland-* name with
            // no dot, which passes over its .lock file.
            if (name.rfind("sway-ipc.", 0) == 0)
                m_socket = entry.path();
            else if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                m_wayland = name;
        }
        // The display is taken only once the line ends in a newline, so a half-written file is
        // simply read again on the next round.
        if (auto display = ReadBytes(displayFile); !display.empty() && display.back() == '\n')
            m_display = display.substr(0, display.size() - 1);
    }
    // The message names whichever of the three values were found, with empty quotes for those that
    // were not.
    if (m_socket.empty() || m_wayland.empty() || m_display.empty())
        m_error = "sway did not start (socket '" + m_socket + "', Wayland '" + m_wayland +
                  "', X display '" + m_display + "')";
}

SwaySession::~SwaySession() {
    if (m_pid > 0) {
        // The negative pid signals the group made in the child; waitpid then reaps sway itself.
        kill(-m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::map<std::string, std::string> SwaySession::env() const {
    // Starts from the user session's variables and adds sway's; XAUTHORITY is set to an empty
    // value rather than left out.
    std::map<std::string, std::string> env = m_user->env();
    env["WAYLAND_DISPLAY"] = m_wayland;
    env["DISPLAY"] = m_display;
    env["XAUTHORITY"] = "";
    env["SWAYSOCK"] = m_socket;
    return env;
}

std::string SwaySession::swaymsg(const std::string& args) const {
    std::string command;
    for (const std::string& part : m_runner)
        command += part + " ";
    // The arguments are appended as they are, so callers pass shell-ready text; standard error is
    // merged into the returned output.
    return RunCommand(command + "env SWAYSOCK=" + m_socket + " swaymsg " + args + " 2>&1");
}

std::optional<SwayWindow> SwaySession::window(const std::string& title) const {
    QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(swaymsg("-t get_tree")));
    std::optional<SwayWindow> found;
    std::function<void(const QJsonObject&, bool)> walk = [&](const QJsonObject& node,
                                                             bool floating) {
        // A node matches when its name equals the title and it has a window_rect; when several
        // match, the last one visited is returned.
        if (node.value("name").toString().toStdString() == title && node.contains("window_rect")) {
            QJsonObject rect = node.value("rect").toObject(),
                        client = node.value("window_rect").toObject(),
                        deco = node.value("deco_rect").toObject();
            SwayWindow w;
            w.shell = node.value("shell").toString().toStdString();
            w.floating = floating;
            // A floating window's title bar stands above its rectangle.
            int decoration = floating ? deco.value("height").toInt() : 0;
            // Example: a floating window with rect y=100, height=300 and a deco height of 25 gives
            // y=75 and height=325.
            w.x = rect.value("x").toInt();
            w.y = rect.value("y").toInt() - decoration;
            w.width = rect.value("width").toInt();
            w.height = rect.value("height").toInt() + decoration;
            w.clientWidth = client.value("width").toInt();
            w.clientHeight = client.value("height").toInt();
            found = w;
        }
        // Floating is inherited: once the walk enters floating_nodes, every node below it counts
        // as floating.
        for (const QJsonValue& child : node.value("nodes").toArray())
            walk(child.toObject(), floating);
        for (const QJsonValue& child : node.value("floating_nodes").toArray())
            walk(child.toObject(), true);
    };
    // If swaymsg's output is not valid JSON, tree.object() is empty and nothing is found.
    walk(tree.object(), false);
    return found;
}

bool SwaySession::screenshot(const std::string& png) const {
    // grim writes into the user's runtime folder, which that user can write to, and the file is
    // then copied to png.
    const std::string own = m_user->runtime() + "/shot.png";
    std::string command;
    for (const std::string& part : m_runner)
        command += part + " ";
    RunCommand(command + "env XDG_RUNTIME_DIR=" + m_user->runtime() +
               " WAYLAND_DISPLAY=" + m_wayland + " grim " + Quote(own) + " 2>/dev/null");
    std::error_code ec;
    fs::copy_file(own, png, fs::copy_options::overwrite_existing, ec);
    // The result is whether the copy succeeded; grim's own exit status is not checked.
    return !ec;
}

} // namespace pinewick::test
