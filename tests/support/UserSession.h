// A desktop session of one user of this machine, for a client a test starts
// as that user: a home with its configuration folder and a private runtime
// folder, owned by the user. For another user than the test's own (the test
// runs as root), the client runs through setpriv with a copy of the display's
// cookie the user may read and no session bus (root's would refuse them).
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

class UserSession {
public:
    // Lays the session out in `dir`: home/, home/.config/, run/ (mode 0700)
    // and, for another user, Xauthority; another user may pass through `dir`.
    UserSession(const std::string& dir, uid_t uid, gid_t gid);

    // Empty when the folders were made and given to the user.
    const std::string& error() const { return m_error; }
    std::string home() const { return m_dir + "/home"; }
    std::string runtime() const { return m_dir + "/run"; }
    // HOME and XDG_RUNTIME_DIR; for another user XAUTHORITY and
    // DBUS_SESSION_BUS_ADDRESS too.
    const std::map<std::string, std::string>& env() const { return m_env; }
    // What runs the client as the user; empty for the test's own user.
    const std::vector<std::string>& runner() const { return m_runner; }
    // Gives a file or folder to the user; false (and error() says why) when
    // that fails.
    bool own(const std::string& path);

    // Where setpriv is, or empty without it.
    static std::string Setpriv();

private:
    std::string m_dir;
    uid_t m_uid;
    gid_t m_gid;
    std::string m_error;
    std::map<std::string, std::string> m_env;
    std::vector<std::string> m_runner;
};

} // namespace pinewick::test
