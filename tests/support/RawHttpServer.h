// A tiny HTTP server on a free loopback port that keeps the exact bytes of
// every request it receives and answers with whatever bytes the test gives,
// or never answers at all.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pinewick::test {

class RawHttpServer {
public:
    // Called with the raw request; the bytes it returns are sent back and the
    // connection closed. std::nullopt keeps the connection open unanswered
    // until the server stops.
    using Responder = std::function<std::optional<std::string>(const std::string& request)>;

    explicit RawHttpServer(Responder responder);
    // Listens on the given IPv4 address and port (a port below 1024 needs
    // root); check ok().
    RawHttpServer(Responder responder, const std::string& address, int port);
    // Answers every request with the same bytes.
    explicit RawHttpServer(std::string response);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    // Complete requests (head and announced body) in arrival order.
    std::vector<std::string> requests() const;

    // "HTTP/1.0 <status> X\r\nContent-Length: <n>\r\n<extra>\r\n<body>".
    static std::string Answer(int status, const std::string& body,
                              const std::string& extraHeaders = {});
    // A loopback port on which nothing listens.
    static int ClosedPort();

private:
    void run();
    void serve(int fd);

    Responder m_responder;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<int> m_held;
};

// The request's head lines (request line first) without CR LF, and its body.
struct RawRequest {
    std::vector<std::string> lines;
    std::string body;
};
RawRequest SplitRequest(const std::string& raw);

} // namespace pinewick::test
