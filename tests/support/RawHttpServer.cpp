/*
 * Runs a single-threaded HTTP server: run accepts one connection at a time, and serve reads the
 * request, records it under the mutex and asks the responder for bytes to send before closing. A
 * connection the responder declines to answer is kept open in m_held until the destructor closes
 * it. A pipe wakes run so the destructor can join its thread. SplitRequest takes a recorded
 * request apart for tests.
 */
#include "support/RawHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace pinewick::test {
namespace {

// Reads until the head is complete and the announced body has arrived, the
// peer closes, or nothing comes for a while.
std::string readRequest(int fd) {
    std::string data;
    size_t need = std::string::npos;
    for (;;) {
        if (need == std::string::npos) {
            size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t length = 0;
                size_t pos = 0;
                // Content-Length is matched case-insensitively at the start of any line after the
                // request line, and the last one wins; e.g. a blank line at 60 and length 5 give
                // need 69.
                while ((pos = data.find("\r\n", pos)) != std::string::npos && pos < end) {
                    pos += 2;
                    if (strncasecmp(data.c_str() + pos, "Content-Length:", 15) == 0)
                        length = std::strtoul(data.c_str() + pos + 15, nullptr, 10);
                }
                need = end + 4 + length;
            }
        }
        if (need != std::string::npos && data.size() >= need)
            return data;
        pollfd p{fd, POLLIN, 0};
        // Ten seconds without data, or the peer closing, ends the read with what has arrived.
        if (poll(&p, 1, 10000) <= 0)
            return data;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return data;
        data.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

RawHttpServer::RawHttpServer(std::string response)
    : RawHttpServer(
          [response](const std::string&) { return std::optional<std::string>(response); }) {}

RawHttpServer::RawHttpServer(Responder responder)
    : RawHttpServer(std::move(responder), "127.0.0.1", 0) {}

RawHttpServer::RawHttpServer(Responder responder, const std::string& host, int port)
    : m_responder(std::move(responder)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A bad address returns with m_port 0, so ok() is false; the destructor still closes the
    // socket.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return;
    int reuse = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    socklen_t size = sizeof address;
    if (m_listen < 0 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    // Port 0 asks the kernel for a free port, and getsockname reports the one chosen.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

RawHttpServer::~RawHttpServer() {
    // The wake byte ends run(); only then are held sockets closed, since run's thread is what
    // appends to m_held.
    if (m_thread.joinable()) {
        char c = 0;
        (void)!write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int fd : m_held)
        close(fd);
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            close(fd);
}

void RawHttpServer::run() {
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Blocks with no timeout; only a byte on the wake pipe ends the loop.
        if (poll(p, 2, -1) < 0)
            continue;
        if (p[1].revents)
            return;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Served on this thread, so the next connection waits until this one is answered or held.
        if (fd >= 0)
            serve(fd);
    }
}

void RawHttpServer::serve(int fd) {
    std::string request = readRequest(fd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    std::optional<std::string> answer = m_responder(request);
    // No answer: the socket stays open and is closed only by the destructor.
    if (!answer) {
        m_held.push_back(fd);
        return;
    }
    for (size_t sent = 0; sent < answer->size();) {
        ssize_t n = send(fd, answer->data() + sent, answer->size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // Half-closing before the close lets the client read the whole answer and then see end of
    // stream.
    shutdown(fd, SHUT_WR);
    close(fd);
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string RawHttpServer::Answer(int status, const std::string& body,
                                  const std::string& extraHeaders) {
    // The reason phrase is always X; extraHeaders must end each of its fields with CRLF.
    return "HTTP/1.0 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" +
           body;
}

// Binds port 0 to find a free port, then closes without listening, so connections to it are
// refused until something else takes the port.
int RawHttpServer::ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd); // bound but never listening: connections are refused
    return ntohs(address.sin_port);
}

RawRequest SplitRequest(const std::string& raw) {
    RawRequest request;
    size_t end = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, end);
    // Without a blank line the whole input is head and the body is empty.
    if (end != std::string::npos)
        request.body = raw.substr(end + 4);
    // The <= keeps a last line with no trailing CRLF; an empty head gives one empty line.
    for (size_t pos = 0; pos <= head.size();) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos)
            next = head.size();
        request.lines.push_back(head.substr(pos, next - pos));
        pos = next + 2;
    }
    return request;
}

} // namespace pinewick::test
