/*
 * Sits between a client and an upstream server on loopback: an acceptor thread takes connections
 * and starts a worker thread for each. Each worker reads one request, records it, and then either
 * hands the socket to the configured fault or forwards the request upstream with Connection: close
 * and copies the answer back. misbehave and behave set and clear the fault and its match text
 * under m_mutex. Faults pace themselves through wait, which the destructor and behave wake through
 * m_stop. m_open lists live sockets so the destructor can shut them down before joining every
 * thread, and a pipe wakes the acceptor when the listening socket changes or the front stops.
 */
#include "support/HostileFront.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pinewick::test {
namespace {

// Binds to the loopback address only; port 0 lets the kernel choose, and SO_REUSEADDR lets
// listen(true) bind the same port again soon after the earlier socket was closed. Returns -1 on
// any failure, with the socket closed.
int ListenOn(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The bound port in host order, or 0 when it can't be read, which leaves ok() false.
int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Sends every byte, retrying after EINTR; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
// False on an error or a send that wrote nothing.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The head and the body its Content-Length announces, or what came before
// the peer closed or the front stopped.
std::string ReadRequest(int fd, const std::atomic<bool>& stopping) {
    std::string request;
    size_t wanted = std::string::npos;
    char buffer[4096];
    // The 100 ms poll lets the loop notice stopping; a silent peer keeps it polling until then.
    while (!stopping && (wanted == std::string::npos || request.size() < wanted)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        if (wanted == std::string::npos && end != std::string::npos) {
            size_t length = 0;
            std::string head = request.substr(0, end);
            for (char& c : head)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // The head is lowercased and searched for the field after a CRLF, so the request line
            // is never taken for it; 17 is the length of that marker. With no such field the body
            // is taken as empty.
            size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
            // E.g. the blank line found at offset 120 with Content-Length 30 gives wanted 154:
            // head, the four-byte separator and the body.
            wanted = end + 4 + length;
        }
    }
    return request;
}

// The request as the upstream server gets it: asked to close the connection
// after its answer, so the answer ends where the connection does.
std::string ClosingRequest(const std::string& request) {
    size_t end = request.find("\r\n\r\n");
    // Without a complete head the bytes go on unchanged.
    if (end == std::string::npos)
        return request;
    std::string head, line;
    size_t from = 0;
    while (from < end) {
        size_t next = request.find("\r\n", from);
        if (next == std::string::npos || next > end)
            next = end;
        line = request.substr(from, next - from);
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // Connection and Keep-Alive fields are dropped so that only the appended Connection: close
        // remains; the request line never starts with either and is kept.
        if (lower.rfind("connection:", 0) != 0 && lower.rfind("keep-alive:", 0) != 0)
            head += line + "\r\n";
        from = next + 2;
    }
    // E.g. a head of the request line and Connection: keep-alive becomes the request line and
    // Connection: close, with the body after it unchanged.
    return head + "Connection: close\r\n\r\n" + request.substr(end + 4);
}

} // namespace

HostileFront::HostileFront(int upstreamPort) : m_upstream(upstreamPort) {
    int fd = ListenOn(0);
    // On failure m_port stays 0, so ok() is false and no acceptor thread runs.
    if (fd < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    m_listen = fd;
    m_port = PortOf(fd);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

HostileFront::~HostileFront() {
    // Order matters: stopping and the notify end every fault waiting in wait(), shutting the open
    // sockets wakes workers blocked in recv or send, and the pipe byte wakes the acceptor's poll.
    m_stopping = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop.notify_all();
        for (int fd : m_open)
            shutdown(fd, SHUT_RDWR);
    }
    if (m_wake[1] >= 0)
        (void)!write(m_wake[1], "x", 1);
    if (m_acceptor.joinable())
        m_acceptor.join();
    // The acceptor is joined first, so no worker is added after the swap; workers are joined
    // outside the lock because serve takes it.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    if (m_listen >= 0)
        close(m_listen);
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

// Replaces any earlier match and fault, so only one is active. An empty match is found in every
// request, so every connection then meets the fault.
void HostileFront::misbehave(const std::string& match, Fault fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_match = match;
    m_fault = std::move(fault);
}

void HostileFront::behave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_match.clear();
    // Clearing m_fault makes wait()'s predicate true, which is what lets Silence and Drip return.
    m_fault = nullptr;
    m_stop.notify_all(); // faults that wait end now
}

// Off: the exchange closes the socket once even if called twice. On: rebinds the same port, which
// can fail if something else took it. Either way the pipe byte makes the acceptor rebuild its poll
// set from the current m_listen. True when the asked-for state was reached.
bool HostileFront::listen(bool on) {
    if (!on) {
        int fd = m_listen.exchange(-1);
        if (fd >= 0)
            close(fd);
    } else if (m_listen < 0) {
        m_listen = ListenOn(m_port);
    }
    (void)!write(m_wake[1], "x", 1);
    return (m_listen >= 0) == on;
}

// Each recorded request counts once, however often match occurs in it.
int HostileFront::count(const std::string& match) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const std::string& request : m_requests)
        n += request.find(match) != std::string::npos;
    return n;
}

// True after the whole time passes with the fault still set; false as soon as the front is
// stopping or behave() cleared the fault, which is how faults know to end.
bool HostileFront::wait(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_stop.wait_for(lock, time, [this] { return m_stopping.load() || !m_fault; });
}

void HostileFront::acceptLoop() {
    while (!m_stopping) {
        // The wake pipe comes first so a byte from listen() or the destructor is handled before
        // any accept; after draining it, the loop starts over with the current listening socket.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        const int listening = m_listen;
        if (listening >= 0)
            fds.push_back({listening, POLLIN, 0});
        // The 200 ms timeout lets the loop notice m_stopping.
        if (poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[16];
            (void)!read(m_wake[0], drain, sizeof drain);
            continue;
        }
        int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Each connection gets its own thread and is listed in m_open so the destructor can shut
        // it down.
        m_open.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void HostileFront::serve(int fd) {
    // Empty or partial when the peer sent nothing or the front is stopping; it is recorded all the
    // same.
    const std::string request = ReadRequest(fd, m_stopping);
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        // The fault is copied under the lock, so a later misbehave or behave call doesn't change
        // the one that runs here.
        if (m_fault && request.find(m_match) != std::string::npos)
            fault = m_fault;
    }
    if (fault) {
        // The fault runs on this worker thread; when it returns the connection is closed below.
        fault(fd, request, [this](std::chrono::milliseconds time) { return wait(time); });
    } else if (!request.empty()) {
        // Passed through: the upstream answer, whole, until it closes.
        int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_upstream));
        if (up >= 0 && connect(up, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Listed so the destructor can shut it down too, ending the relay's blocking recv.
                m_open.push_back(up);
            }
            const std::string forwarded = ClosingRequest(request);
            if (SendAll(up, forwarded.data(), forwarded.size())) {
                char buffer[16384];
                ssize_t n;
                // Relays until upstream closes, which the Connection: close in the forwarded
                // request brings about; if connecting fails the client is closed with no answer.
                while ((n = recv(up, buffer, sizeof buffer, 0)) > 0)
                    if (!SendAll(fd, buffer, static_cast<size_t>(n)))
                        break;
            }
        }
        if (up >= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::erase(m_open, up);
            close(up);
        }
    }
    // Every path ends here; after a ResetAfter fault this close is what sends the reset.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_open, fd);
    close(fd);
}

HostileFront::Fault HostileFront::Silence() {
    return [](int, const std::string&, const Wait& wait) {
        // Holds the connection silent until the front stops or behave() is called.
        while (wait(std::chrono::milliseconds(200))) {
        }
    };
}

HostileFront::Fault HostileFront::Drip(std::chrono::milliseconds interval) {
    return [interval](int fd, const std::string&, const Wait& wait) {
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n\r\n";
        if (!SendAll(fd, head.data(), head.size()))
            return;
        while (wait(interval))
            if (!SendAll(fd, "1", 1))
                return;
    };
}

HostileFront::Fault HostileFront::Send(std::string bytes) {
    return [bytes = std::move(bytes)](int fd, const std::string&, const Wait&) {
        SendAll(fd, bytes.data(), bytes.size());
        // Half-closing the write side lets the peer read the bytes and then see end of stream;
        // serve closes the socket afterwards.
        shutdown(fd, SHUT_WR);
    };
}

HostileFront::Fault HostileFront::ResetAfter(std::string bytes) {
    return [bytes = std::move(bytes)](int fd, const std::string&, const Wait&) {
        SendAll(fd, bytes.data(), bytes.size());
        linger reset{1, 0}; // closing now sends a reset
        // The close itself happens in serve after the fault returns.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    };
}

HostileFront::Fault HostileFront::HugeBody(size_t size, const std::string& head) {
    return [size, head](int fd, const std::string&, const Wait&) {
        // head must end with the CRLF of its last line; the Content-Length field and the blank
        // line are appended.
        std::string start = head + "Content-Length: " + std::to_string(size) + "\r\n\r\n";
        if (!SendAll(fd, start.data(), start.size()))
            return;
        const std::string chunk(1 << 16, 'x');
        // Sent in 64 KiB chunks, the last one shortened: size 100000 goes as 65536 then 34464
        // bytes.
        for (size_t sent = 0; sent < size; sent += chunk.size())
            if (!SendAll(fd, chunk.data(), std::min(chunk.size(), size - sent)))
                return;
    };
}

} // namespace pinewick::test
