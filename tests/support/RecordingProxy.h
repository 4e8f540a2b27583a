// An HTTP proxy on loopback that records every request it carries ("POST
// http://host:port/path body") and passes it on, a connection per request. Host
// names it is told about lead to a loopback port, so a name that nothing else
// can resolve is reachable only through the proxy.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pinewick::test {

class RecordingProxy {
public:
    // `hosts`: name to loopback port.
    explicit RecordingProxy(std::map<std::string, int> hosts = {});
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The requests carried so far: the request line, and a space and the
    // body where there is one.
    std::vector<std::string> requests() const;
    // How many carried requests contain the text.
    int count(const std::string& text) const;

private:
    void serve(int fd);

    std::map<std::string, int> m_hosts;
    int m_listen = -1, m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
};

} // namespace pinewick::test
