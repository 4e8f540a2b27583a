/*
 * Lays out the session folders in `dir`, gives them to the user, and fills the environment and the
 * runner a client is started with. Each filesystem step runs only if the previous one succeeded,
 * and the first failure records its message in m_error and stops. For the test's own user the
 * session ends with HOME and XDG_RUNTIME_DIR. For another user it also copies the display cookie,
 * points the session bus elsewhere and builds a setpriv command line.
 */
#include "support/UserSession.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pinewick::test {

UserSession::UserSession(const std::string& dir, uid_t uid, gid_t gid)
    : m_dir(dir), m_uid(uid), m_gid(gid) {
    std::error_code ec;
    // Creating home/.config also creates home.
    fs::create_directories(home() + "/.config", ec);
    if (!ec)
        fs::create_directories(runtime(), ec);
    if (!ec)
        fs::permissions(runtime(), fs::perms::owner_all, ec);
    // The user must pass through the test's folder to reach their own.
    if (!ec && uid != geteuid())
        fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add, ec);
    if (ec) {
        m_error = dir + ": " + ec.message();
        return;
    }
    // The first chown that fails stops here and leaves env() empty.
    if (!own(home()) || !own(home() + "/.config") || !own(runtime()))
        return;
    m_env = {{"HOME", home()}, {"XDG_RUNTIME_DIR", runtime()}};
    if (uid == geteuid())
        return;

    // Without XAUTHORITY in the test's environment, no cookie is copied and env() has no
    // XAUTHORITY.
    if (const char* cookie = std::getenv("XAUTHORITY")) {
        const std::string copy = m_dir + "/Xauthority";
        fs::copy_file(cookie, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            m_error = copy + ": " + ec.message();
            return;
        }
        if (!own(copy))
            return;
        m_env["XAUTHORITY"] = copy;
    }
    // Points the client at a socket path inside the session folder instead of the test's own bus
    // address.
    m_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + m_dir + "/no-bus";
    m_runner = {Setpriv(), "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                "--clear-groups"};
}

// On failure m_error holds the path and strerror's text, replacing any earlier message.
bool UserSession::own(const std::string& path) {
    if (chown(path.c_str(), m_uid, m_gid) == 0)
        return true;
    m_error = path + ": chown: " + std::strerror(errno);
    return false;
}

// The first of the two paths that is executable wins.
std::string UserSession::Setpriv() {
    for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
        if (access(path, X_OK) == 0)
            return path;
    return {};
}

} // namespace pinewick::test
