// A headless sway (Wayland compositor and tiling window manager, with its X
// server for X11 clients) run as an ordinary user, for end-to-end tests:
// sway refuses to run as root. Its windows are read from its layout tree.
#pragma once

#include "support/TempDir.h"
#include "support/UserSession.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

// A window in sway's tree: the container's place (borders included), the
// client's own size, and whether it floats.
struct SwayWindow {
    std::string shell; // "xdg_shell" (native) or "xwayland"
    bool floating = false;
    int x = 0, y = 0, width = 0, height = 0; // the container, title bar included
    int clientWidth = 0, clientHeight = 0;
};

class SwaySession {
public:
    // Starts sway as the user on a 1280x800 headless output and waits for
    // its Wayland socket and X server. Check error() before use.
    SwaySession(uid_t uid, gid_t gid);
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const std::string& error() const { return m_error; }
    UserSession& user() const { return *m_user; }
    // What a client of the user's session needs: HOME, XDG_RUNTIME_DIR,
    // WAYLAND_DISPLAY, DISPLAY (sway's X server), XAUTHORITY cleared.
    std::map<std::string, std::string> env() const;
    // Runs swaymsg as the user with the arguments; its output.
    std::string swaymsg(const std::string& args) const;
    // The window of that title in the tree, if there is one.
    std::optional<SwayWindow> window(const std::string& title) const;
    // A screenshot of the output (grim), as the user, into the file.
    bool screenshot(const std::string& png) const;

private:
    TempDir m_dir{"pinewick-sway"};
    std::unique_ptr<UserSession> m_user;
    std::vector<std::string> m_runner;
    std::string m_error;
    std::string m_socket; // sway's IPC socket
    std::string m_wayland, m_display;
    pid_t m_pid = -1;
};

} // namespace pinewick::test
