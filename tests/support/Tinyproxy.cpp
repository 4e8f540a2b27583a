/*
 * Runs tinyproxy as a child on a port found free, with a generated config that requires Basic auth
 * and forwards to an upstream on loopback, and reads its log back for the requests it saw. The
 * constructor calls start() at most three times, calling stop() after each failure. start() writes
 * the config, forks tinyproxy with its output going to the log, then polls for up to 5 s until the
 * port accepts or the child exits. stop() sends SIGTERM, waits up to 5 s, then uses SIGKILL.
 */
#include "support/Tinyproxy.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace pinewick::test {

namespace {

// A loopback port nobody listens on right now.
int FreePort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the
    // socket is closed at once, so the port is only free at that moment. Returns 0 on any failure.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A successful connect on loopback means something is listening on the port.
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password, int upstreamPort) {
    // Another program may take the free port between the look and the start.
    for (int attempt = 0; attempt < 3 && !start(user, password, upstreamPort); ++attempt)
        stop();
}

Tinyproxy::~Tinyproxy() { stop(); }

bool Tinyproxy::start(const std::string& user, const std::string& password, int upstreamPort) {
    m_port = FreePort();
    m_dir.write("tinyproxy.conf", "Port " + std::to_string(m_port) +
                                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\n"
                                      "LogLevel Connect\nBasicAuth " +
                                      user + " " + password + "\nUpstream http 127.0.0.1:" +
                                      std::to_string(upstreamPort) + "\n");
    const std::string conf = m_dir.file("tinyproxy.conf");
    // O_CLOEXEC keeps this descriptor out of other children; the dup2 copies in the child lack
    // that flag, so tinyproxy keeps writing to the log.
    const int logFd =
        open(m_dir.file("tinyproxy.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFd < 0) {
        m_error = "cannot open tinyproxy's log";
        return false;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The child gets SIGTERM when the test process dies; the getppid check covers a parent
        // that died before prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(logFd, 1);
        dup2(logFd, 2);
        // -d keeps tinyproxy in the foreground, so m_pid is tinyproxy itself and waitpid sees it
        // end.
        execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(logFd);
    if (m_pid < 0) {
        m_error = "fork failed";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An exited child is reaped here and m_pid is reset, so stop() does not signal that pid
        // again.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "tinyproxy ended (is it installed? scripts/deps.sh installs it):\n" + log();
            return false;
        }
        if (Accepts(m_port)) {
            // Success clears any error left by an earlier attempt.
            m_error.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout m_pid is kept, so the constructor's stop() can end the child.
    m_error = "tinyproxy did not listen in time:\n" + log();
    return false;
}

void Tinyproxy::stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // done is still 0 only when the child outlived the deadline.
    if (done == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}

std::vector<std::string> Tinyproxy::requests() const {
    // "CONNECT   Dec 13 13:39:44.254 [22984]: Request (file descriptor 4): GET http://..."
    std::vector<std::string> lines;
    std::istringstream text(log());
    const std::string mark = "): ";
    for (std::string line; std::getline(text, line);) {
        size_t at = line.find("Request (file descriptor ");
        if (at != std::string::npos && (at = line.find(mark, at)) != std::string::npos)
            lines.push_back(line.substr(at + mark.size()));
    }
    return lines;
}

} // namespace pinewick::test
