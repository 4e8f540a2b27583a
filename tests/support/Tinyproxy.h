// The real tinyproxy as a child of the test, on a free loopback port with a
// configuration of its own: it asks for a user's name and password (Basic)
// and passes every request on to an upstream proxy on loopback, so that a
// host name only that upstream knows (see RecordingProxy) is reached through
// both.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

class Tinyproxy {
public:
    // tinyproxy takes names and passwords of letters, digits, '-', '.' and '_'.
    Tinyproxy(const std::string& user, const std::string& password, int upstreamPort);
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    // Empty once it listens; else why it does not.
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    // The request lines it has received ("GET http://host:port/path HTTP/1.1"),
    // whether or not it let them through.
    std::vector<std::string> requests() const;
    std::string log() const { return ReadBytes(m_dir.file("tinyproxy.log")); }

private:
    bool start(const std::string& user, const std::string& password, int upstreamPort);
    void stop();

    TempDir m_dir{"pinewick-tinyproxy"};
    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

} // namespace pinewick::test
