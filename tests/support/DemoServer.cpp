/*
 * Starts the demo server binary as a child process, learns its address from its log, and reads
 * back the requests it recorded. The constructor makes a temporary folder, execs the server with
 * its output sent to server.log, then polls that log for the "listening" line. Any failure leaves
 * m_error set. requests() parses the record file, one flat object per line, with RecordReader.
 * endSessions sends SIGUSR1 and waits for the log to confirm. stop() signals the server and reaps
 * it, and the destructor stops it and removes the folder.
 */
#include "support/DemoServer.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include "Codec.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pinewick::test {

namespace {

// Compares byte by byte with tolower, so only ASCII letters fold. Strings of different lengths
// fail at once.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

// Splits on '&' and percent-decodes each name before comparing, so the first match wins. For
// "a=1&b=2&b=3", name "b" gives "2". A piece with no '=' matches with an empty value.
std::optional<std::string> FindFormField(std::string_view text, std::string_view name) {
    size_t start = 0;
    // The bound is <= so that empty text, or an empty piece after a trailing '&', is still
    // examined once.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        const size_t eq = piece.find('=');
        if (demo::PercentDecode(piece.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string()
                                                : demo::PercentDecode(piece.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

// Encodes a code point in 1 to 4 bytes. For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A reader for the record lines: objects whose values are strings, numbers and lists of
// [name, value] string pairs.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : m_text(text) {}

    // Keys may come in any order. String values fill the named text fields and numbers fill seq or
    // rejected; unknown keys are read and dropped. Nested objects, true, false and null fail,
    // because such a value is neither a string nor a number.
    bool ReadRequest(RecordedRequest& request) {
        if (!Expect('{'))
            return false;
        if (Peek() == '}')
            return Expect('}');
        for (;;) {
            std::string key;
            if (!ReadString(key) || !Expect(':'))
                return false;
            if (key == "headers") {
                if (!ReadHeaders(request.headers))
                    return false;
            } else if (Peek() == '"') {
                std::string value;
                if (!ReadString(value))
                    return false;
                if (key == "method")
                    request.method = value;
                else if (key == "target")
                    request.target = value;
                else if (key == "path")
                    request.path = value;
                else if (key == "query")
                    request.query = value;
                else if (key == "version")
                    request.version = value;
                else if (key == "body")
                    request.body = value;
            } else {
                // Any value that is not a string is read as an integer. A fraction or exponent
                // stops the number, and the later Expect('}') then fails.
                long long number = 0;
                if (!ReadNumber(number))
                    return false;
                if (key == "seq")
                    request.seq = number;
                else if (key == "rejected")
                    request.rejected = static_cast<int>(number);
            }
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            return Expect('}');
        }
    }

private:
    void SkipSpace() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }
    // Returns '\0' at the end of the text, so an Expect there fails.
    char Peek() {
        SkipSpace();
        return m_pos < m_text.size() ? m_text[m_pos] : '\0';
    }
    bool Expect(char c) {
        if (Peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Returns false when no digit or sign was consumed.
    bool ReadNumber(long long& number) {
        SkipSpace();
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        if (m_pos == start)
            return false;
        number =
            std::strtoll(std::string(m_text.substr(start, m_pos - start)).c_str(), nullptr, 10);
        return true;
    }
    // Needs four characters left, each a hex digit (HexValue is non-negative).
    bool ReadHex4(unsigned& code) {
        if (m_pos + 4 > m_text.size())
            return false;
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = demo::HexValue(m_text[m_pos++]);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }
    // An unterminated string, or a lone backslash at the end, fails.
    bool ReadString(std::string& out) {
        out.clear();
        if (!Expect('"'))
            return false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                unsigned code = 0;
                if (!ReadHex4(code))
                    return false;
                if (code >= 0x80 && code <= 0xFF) {
                    // The server's mark for a byte that was not valid UTF-8.
                    out.push_back(static_cast<char>(code));
                } else if (code >= 0xD800 && code <= 0xDBFF && m_pos + 6 <= m_text.size() &&
                           m_text[m_pos] == '\\' && m_text[m_pos + 1] == 'u') {
                    m_pos += 2;
                    unsigned low = 0;
                    if (!ReadHex4(low))
                        return false;
                    AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    AppendUtf8(out, code);
                }
                break;
            }
            default:
                out.push_back(e); // \" \\ \/
            }
        }
        return false;
    }
    // Headers are a list of two-string lists, so their order and duplicate names are kept.
    bool ReadHeaders(std::vector<std::pair<std::string, std::string>>& headers) {
        if (!Expect('['))
            return false;
        if (Peek() == ']')
            return Expect(']');
        for (;;) {
            std::pair<std::string, std::string> header;
            if (!Expect('[') || !ReadString(header.first) || !Expect(',') ||
                !ReadString(header.second) || !Expect(']'))
                return false;
            headers.push_back(std::move(header));
            if (Peek() == ',') {
                ++m_pos;
                continue;
            }
            return Expect(']');
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Returns the first case-insensitive match; later duplicates are not seen.
        if (EqualNoCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    // The query is searched first. A field in it, even with an empty value, hides a field of the
    // same name in the body.
    if (auto value = FindFormField(query, name))
        return value;
    return FindFormField(body, name);
}

std::vector<RecordedRequest> ParseRecordedRequests(const std::string& text) {
    std::vector<RecordedRequest> requests;
    std::istringstream lines(text);
    std::string line;
    // Blank lines and lines that fail to parse are skipped silently, such as a last line the
    // server is still writing.
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        RecordedRequest request;
        RecordReader reader(line);
        if (reader.ReadRequest(request))
            requests.push_back(std::move(request));
    }
    return requests;
}

DemoServer::DemoServer(std::vector<std::string> extraArgs, std::chrono::milliseconds timeout) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pinewick-demo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        m_error = std::string("mkdtemp failed: ") + std::strerror(errno);
        return;
    }
    m_dir = pattern;
    m_recordPath = m_dir + "/requests.jsonl";
    m_logPath = m_dir + "/server.log";

    // The server is given port 0. The port actually used is read from its log below. Extra
    // arguments follow the fixed ones.
    std::vector<std::string> args = {PINEWICK_BIN_DIR "/pinewick-demo-server", "--port", "0",
                                     "--record", m_recordPath};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // O_CLOEXEC keeps these descriptors out of other children. dup2 in the child makes copies
    // without that flag, so the server keeps them as 0, 1 and 2.
    const int logFd = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (logFd < 0 || nullFd < 0) {
        m_error = "cannot open the server's log file";
        if (logFd >= 0)
            close(logFd);
        if (nullFd >= 0)
            close(nullFd);
        return;
    }
    // Taken before fork, so the child can tell whether its parent has already gone.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec: the test process may have threads.
        // The server goes away with the test even when the test dies without cleaning up.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no death signal will ever arrive, so the child
        // exits instead.
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        // The signal mask survives exec. Clearing it lets the server receive SIGTERM and SIGUSR1
        // even if the test had them blocked.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(nullFd, 0);
        dup2(logFd, 1);
        dup2(logFd, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(logFd);
    close(nullFd);
    if (pid < 0) {
        m_error = std::string("fork failed: ") + std::strerror(errno);
        return;
    }
    m_pid = pid;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string log = ReadBytes(m_logPath);
        // Re-reads the log every 10 ms and waits for a complete "listening" line that ends in a
        // newline.
        const size_t at = log.find("listening ");
        const size_t end = at == std::string::npos ? at : log.find('\n', at);
        if (end != std::string::npos) {
            // listening ADDRESS:PORT context CONTEXT base URL
            std::istringstream line(log.substr(at, end - at));
            std::string word, endpoint, contextWord, context, baseWord, base;
            line >> word >> endpoint >> contextWord >> context >> baseWord >> base;
            const size_t colon = endpoint.rfind(':');
            if (colon != std::string::npos && baseWord == "base") {
                m_host = endpoint.substr(0, colon);
                m_port = std::atoi(endpoint.c_str() + colon + 1);
                m_context = context == "\"\"" ? std::string() : context;
                m_baseUrl = base;
            }
            // A malformed line leaves m_port at 0 and sets the error. m_pid stays set, so the
            // destructor still stops the server.
            if (m_port <= 0)
                m_error = "unexpected listening line: " + log.substr(at, end - at);
            return;
        }
        int status = 0;
        // A server that exits early is reaped here. m_pid becomes -1, so stop() will not signal a
        // pid that is no longer ours.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "the demo server ended before listening:\n" + log;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            m_error = "the demo server did not report listening in time:\n" + log;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// rmdir succeeds only if the folder holds nothing but the two files removed first.
DemoServer::~DemoServer() {
    stop();
    if (!m_dir.empty()) {
        unlink(m_recordPath.c_str());
        unlink(m_logPath.c_str());
        rmdir(m_dir.c_str());
    }
}

std::vector<RecordedRequest> DemoServer::requests() const {
    return ParseRecordedRequests(ReadBytes(m_recordPath));
}

bool DemoServer::waitForRequests(
    const std::function<bool(const std::vector<RecordedRequest>&)>& done,
    std::chrono::milliseconds timeout) const {
    // Checks the predicate at least once, each time on a fresh parse of the record, repeating
    // every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + ClientWait(timeout);
    for (;;) {
        if (done(requests()))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string DemoServer::output() const { return ReadBytes(m_logPath); }

void DemoServer::endSessions() const {
    if (m_pid <= 0)
        return;
    // The server says so in its log once done: wait for that line, so the
    // next request meets the ended sessions.
    auto count = [this] {
        const std::string log = output(), line = "all sessions ended\n";
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    };
    // Counts the lines instead of looking for one, so lines from earlier calls do not count. With
    // one already in the log, it waits for a second. After 10 seconds it gives up silently.
    const size_t before = count();
    kill(m_pid, SIGUSR1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int DemoServer::stop(int signal) {
    if (m_pid <= 0)
        return -1;
    // Polls for up to 10 seconds, then sends SIGKILL and waits without a limit. m_pid and m_port
    // are reset, so a second call returns -1. A server ended by SIGTERM (15) reports 143.
    kill(m_pid, signal);
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(m_pid, SIGKILL);
        done = waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_port = 0;
    if (done < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace pinewick::test
