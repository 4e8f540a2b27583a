// Runs the demo OA server (pinewick-demo-server) on a free loopback port for a test
// and reads back the requests it recorded.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pinewick::test {

struct RecordedRequest {
    long long seq = 0;
    std::string method;
    std::string target;                                       // as on the request line
    std::string path;                                         // target up to '?', not decoded
    std::string query;                                        // target after '?', not decoded
    std::string version;                                      // e.g. HTTP/1.0
    std::vector<std::pair<std::string, std::string>> headers; // as received, in name order
    std::string body;
    int rejected = 0; // status when the server refused the request before handling it

    // First value of the header, the name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // First value of a query or form-body field, percent-decoded once ('+' as space).
    std::optional<std::string> param(std::string_view name) const;
};

class DemoServer {
public:
    // Starts the server with "--port 0 --record <temporary file>" and the extra arguments,
    // and waits for its "listening" line. Check ok() before use. The server is also ended
    // when the thread that started it ends, so start it on the test's main thread.
    explicit DemoServer(std::vector<std::string> extraArgs = {},
                        std::chrono::milliseconds timeout = std::chrono::seconds(15));
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    bool ok() const { return m_port > 0 && m_pid > 0; }
    const std::string& error() const { return m_error; }

    int port() const { return m_port; }
    const std::string& host() const { return m_host; }
    const std::string& context() const { return m_context; }
    // "http://127.0.0.1:<port>/<context>", the form the client builds (no trailing slash,
    // but ending in "/" when the context is empty).
    const std::string& baseUrl() const { return m_baseUrl; }
    pid_t pid() const { return m_pid; }

    // Every request recorded so far, in arrival order.
    std::vector<RecordedRequest> requests() const;
    // Waits until the recorded requests satisfy the predicate (requests made by another
    // process or a browser arrive in their own time). True when they did in time.
    bool waitForRequests(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // Server's standard output and error so far.
    std::string output() const;
    const std::string& recordPath() const { return m_recordPath; }

    // Ends every session on the server (as a restart would), so known tokens
    // fail; returns once the server has done it.
    void endSessions() const;
    // Sends the signal and waits for the process (killing it after a grace period).
    // Returns its exit status, 128 + signal when killed by one, -1 when not running.
    int stop(int signal = 15 /* SIGTERM */);

private:
    std::string m_dir;
    std::string m_recordPath;
    std::string m_logPath;
    std::string m_error;
    std::string m_host;
    std::string m_context;
    std::string m_baseUrl;
    pid_t m_pid = -1;
    int m_port = 0;
};

// Parses the server's record file format (one JSON object per line).
std::vector<RecordedRequest> ParseRecordedRequests(const std::string& text);

} // namespace pinewick::test
