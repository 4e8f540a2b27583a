// Appends one JSON line per request received, for tests to read back.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>

namespace demo {

class RequestRecorder {
public:
    RequestRecorder() = default;
    ~RequestRecorder();
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    // Opens (creates or appends to) the file; false with errno set when that fails.
    bool Open(const std::string& path);

    // Writes the record in one write so readers never see half a line; the line is in
    // the file before the caller answers the request. rejectedStatus is set for requests
    // the HTTP layer refused before they reached a handler.
    void Record(const httplib::Request& request, int rejectedStatus = 0);

private:
    std::mutex m_mutex;
    int m_fd = -1;
    long long m_sequence = 0;
};

// The request's headers as the peer sent them: the HTTP layer adds its own entries
// for the peer and local addresses, which are left out here.
httplib::Headers ReceivedHeaders(const httplib::Request& request);

} // namespace demo
