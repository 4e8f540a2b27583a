/*
 * Acts as an HTTP proxy that records each request and forwards it, letting tests point chosen host
 * names at local ports. An acceptor thread polls the listening socket and starts a worker per
 * connection. Each worker reads one absolute-form request, records its line and body under the
 * mutex, rewrites it into origin form with Connection: close, and relays bytes both ways until
 * either side closes. The destructor sets m_stopping, which the acceptor sees within 100 ms and
 * workers at their next poll, then joins them all.
 */
#include "support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace pinewick::test {

namespace {

int ConnectTo(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    // getaddrinfo may return several addresses; only the first is tried.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    return fd;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; false on an error or a send that wrote
// nothing.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

RecordingProxy::RecordingProxy(std::map<std::string, int> hosts) : m_hosts(std::move(hosts)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    });
}

RecordingProxy::~RecordingProxy() {
    // The acceptor is joined first, so m_workers no longer changes when the workers are joined.
    m_stopping = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& worker : m_workers)
        worker.join();
    if (m_listen >= 0)
        close(m_listen);
}

std::vector<std::string> RecordingProxy::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Each recorded entry counts once if it contains text.
int RecordingProxy::count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : requests())
        n += line.find(text) != std::string::npos;
    return n;
}

// One request in absolute form: recorded, sent on in origin form with the
// connection closed after it, and its answer relayed until the server ends.
void RecordingProxy::serve(int client) {
    std::string head;
    char buffer[65536];
    // More of the request; false once the client is gone or silent.
    auto readMore = [&](std::string& into) {
        pollfd p{client, POLLIN, 0};
        // A five-second silence, a closed client or a stopping proxy all end the read.
        if (m_stopping || poll(&p, 1, 5000) <= 0)
            return false;
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n > 0)
            into.append(buffer, static_cast<size_t>(n));
        return n > 0;
    };
    size_t end;
    while ((end = head.find("\r\n\r\n")) == std::string::npos)
        if (!readMore(head))
            return (void)close(client);
    std::string body = head.substr(end + 4);
    // Bytes after the blank line start the body; the head keeps the CRLF of its last field so
    // every field parsed below ends with one.
    head.resize(end + 2);
    const std::string line = head.substr(0, head.find("\r\n"));
    // The whole body, recorded with the request line.
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t length = lower.find("\r\ncontent-length:");
    // 17 is the length of the marker before the value; without Content-Length no more body is
    // awaited, and bytes already read beyond the head are kept.
    size_t expected =
        length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 17, nullptr, 10);
    while (body.size() < expected)
        if (!readMore(body))
            return (void)close(client);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded as the request line, then a space and the body when there is one.
        m_requests.push_back(line + (body.empty() ? "" : " " + body));
    }
    // "METHOD http://host[:port]/path HTTP/1.1"
    size_t space1 = line.find(' '), space2 = line.rfind(' ');
    std::string target = line.substr(space1 + 1, space2 - space1 - 1);
    if (target.rfind("http://", 0) != 0)
        return (void)close(client);
    size_t slash = target.find('/', 7);
    std::string authority = target.substr(7, slash - 7);
    std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    std::string host = authority.substr(0, authority.find(':'));
    int port = authority.find(':') == std::string::npos
                   ? 80
                   : std::atoi(authority.c_str() + authority.find(':') + 1);
    auto mapped = m_hosts.find(host);
    // A mapped host goes to its local port whatever port the target named; any other host is
    // resolved and connected as given.
    int server =
        mapped != m_hosts.end() ? ConnectTo("127.0.0.1", mapped->second) : ConnectTo(host, port);
    if (server < 0) {
        const char bad[] =
            "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(client, bad, sizeof bad - 1);
        return (void)close(client);
    }
    // The rest of the head, without the hop's own fields.
    std::string fields;
    for (size_t at = head.find("\r\n") + 2; at < head.size();) {
        size_t next = head.find("\r\n", at);
        std::string field = head.substr(at, next - at);
        at = next + 2;
        std::string name = field.substr(0, field.find(':'));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Hop-by-hop fields are dropped and one Connection: close is added, so the server ends its
        // answer by closing.
        if (name != "connection" && name != "proxy-connection" && name != "keep-alive")
            fields += field + "\r\n";
    }
    // line.substr(space2) keeps the space and the protocol version.
    std::string out = line.substr(0, space1) + " " + path + line.substr(space2) + "\r\n" + fields +
                      "Connection: close\r\n\r\n" + body;
    bool ok = SendAll(server, out.data(), out.size());
    // Whatever else the client sends (the rest of a body) goes on too.
    while (ok && !m_stopping) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 200) < 0)
            break;
        if (p[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            ok = SendAll(server, buffer, static_cast<size_t>(n));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
            ssize_t n = recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            ok = SendAll(client, buffer, static_cast<size_t>(n));
        }
    }
    close(server);
    close(client);
}

} // namespace pinewick::test
