// A server in front of another on loopback that passes requests through to
// it, until a test tells it to misbehave: requests that hold a given text
// (in their head or body) then meet a fault at the socket (silence, bytes dripped for
// ever, a reset in the middle of a body, whatever raw bytes), or the front
// stops listening altogether.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pinewick::test {

class HostileFront {
public:
    // What a misbehaving connection does: given the socket and the request,
    // and a wait that returns false once the front is stopping.
    using Wait = std::function<bool(std::chrono::milliseconds)>;
    using Fault = std::function<void(int fd, const std::string& request, const Wait& wait)>;

    explicit HostileFront(int upstreamPort);
    ~HostileFront();
    HostileFront(const HostileFront&) = delete;
    HostileFront& operator=(const HostileFront&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }

    // Requests that contain `match` meet the fault from now on; the others
    // still pass through.
    void misbehave(const std::string& match, Fault fault);
    // Every request passes through again.
    void behave();
    // Closes the listening socket (connections are refused) or opens it again
    // on the same port.
    bool listen(bool on);
    // How many requests that contain `match` arrived.
    int count(const std::string& match) const;

    // Faults.
    static Fault Silence();                                // never answers
    static Fault Drip(std::chrono::milliseconds interval); // a head, then a byte each interval
    static Fault Send(std::string bytes);                  // the bytes, then close
    static Fault ResetAfter(std::string bytes);            // the bytes, then a reset
    static Fault HugeBody(size_t size, const std::string& head); // the head, then size bytes

private:
    void acceptLoop();
    void serve(int fd);
    bool wait(std::chrono::milliseconds time);

    int m_upstream;
    int m_port = 0;
    std::atomic<int> m_listen{-1};
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_stop;
    std::string m_match;
    Fault m_fault;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open;
};

} // namespace pinewick::test
