/*
 * Turns each received request into one JSON line and appends it to the record file. Record splits
 * the target into path and query, takes the mutex, numbers the line with the next sequence value,
 * and lists the headers from ReceivedHeaders. ReceivedHeaders drops the address entries the HTTP
 * layer adds. The finished line is then written in a loop that carries on after partial writes.
 */
#include "RequestRecorder.h"

#include "Codec.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace demo {

httplib::Headers ReceivedHeaders(const httplib::Request& request) {
    httplib::Headers headers = request.headers;
    // Removes only the first entry that matches both name and value, so a header the peer itself
    // sent under the same name with another value is kept. It returns right after erase because
    // the erased iterator can no longer be advanced.
    const auto dropOne = [&headers](const std::string& name, const std::string& value) {
        const auto range = headers.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->first == name && it->second == value) {
                headers.erase(it);
                return;
            }
        }
    };
    dropOne("REMOTE_ADDR", request.remote_addr);
    dropOne("REMOTE_PORT", std::to_string(request.remote_port));
    dropOne("LOCAL_ADDR", request.local_addr);
    dropOne("LOCAL_PORT", std::to_string(request.local_port));
    return headers;
}

RequestRecorder::~RequestRecorder() {
    if (m_fd >= 0)
        close(m_fd);
}

bool RequestRecorder::Open(const std::string& path) {
    // O_APPEND sends every write to the current end of the file; a newly created file gets mode
    // 0644.
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return m_fd >= 0;
}

void RequestRecorder::Record(const httplib::Request& request, int rejectedStatus) {
    if (m_fd < 0)
        return;
    const std::string& target = request.target.empty() ? request.path : request.target;
    std::string path = target;
    std::string query;
    // Splits at the first '?': "/client.do?a=1" gives path "/client.do" and query "a=1"; with no
    // '?' the query stays empty.
    if (const size_t mark = target.find('?'); mark != std::string::npos) {
        path = target.substr(0, mark);
        query = target.substr(mark + 1);
    }
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();

    // Held from the sequence increment through the write, so seq values follow file order and
    // lines from concurrent handlers never interleave.
    std::lock_guard lock(m_mutex);
    std::string line =
        "{\"seq\":" + std::to_string(++m_sequence) + ",\"time\":" + std::to_string(millis) +
        ",\"method\":" + JsonString(request.method) + ",\"target\":" + JsonString(target) +
        ",\"path\":" + JsonString(path) + ",\"query\":" + JsonString(query) +
        ",\"version\":" + JsonString(request.version) + ",\"headers\":[";
    bool first = true;
    for (const auto& [name, value] : ReceivedHeaders(request)) {
        if (!first)
            line += ",";
        first = false;
        line += "[" + JsonString(name) + "," + JsonString(value) + "]";
    }
    line += "],\"body\":" + JsonString(request.body);
    // The field is left out for requests that reached a handler.
    if (rejectedStatus != 0)
        line += ",\"rejected\":" + std::to_string(rejectedStatus);
    line += "}\n";

    size_t written = 0;
    // Retries when a signal interrupts the write, and stops on any other error or on a zero-byte
    // write.
    while (written < line.size()) {
        const ssize_t n = write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

} // namespace demo
