// The registry's hive files.
//
// A hive is UTF-8 text, one key per section and one value per line:
//
//   ; comment
//   [Software\Pinewick\Settings]
//   @="the default value"
//   "Server"="http://host:8080/\"x\"\\y"
//   "Interval"=dword:0000003c
//   "Blob"=hex(3):00,ff,10
//
// Section names are key paths (backslashes between names, [] for the root);
// a section also makes the keys above it. Keys and value names are compared
// without regard to ASCII case and kept with the case first used. A REG_SZ
// that is exactly text and its terminator is a quoted string (\\, \", \n, \r,
// \t and \xHH escaped); a four-byte REG_DWORD is dword:; everything else,
// REG_SZ data of another shape included, is hex(type): with its exact bytes.
// Reading never trusts the file: a hive over 4 MiB reads as empty, a line that
// does not parse is skipped (so is a last line without its line end, which
// was cut short), and the next change writes back what could be read, after
// keeping the damaged file as <hive>.bad.
//
// A change is made under an exclusive flock of <hive>.lock: the hive is read
// again, changed and replaced by rename, so readers need no lock and two
// writers lose nothing.
#include "win/Hive.h"

#include "win/PosixError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

std::string Fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

bool IsUnder(std::string_view path, std::string_view folded) {
    return path.size() > folded.size() && path.substr(0, folded.size()) == folded &&
           path[folded.size()] == '\\';
}

// Whether the hive holds the key (or a key below it); `shown` gets its path.
bool FindKey(const Hive& hive, const std::string& folded, std::string* shown) {
    if (folded.empty()) {
        if (shown)
            shown->clear();
        return true;
    }
    auto it = hive.keys.find(folded);
    if (it == hive.keys.end()) {
        it = hive.keys.lower_bound(folded + '\\');
        if (it == hive.keys.end() || !IsUnder(it->first, folded))
            return false;
    }
    if (shown) // folding keeps lengths, so the start of a path below is this one's
        *shown = it->second.path.substr(0, folded.size());
    return true;
}

const Value* FindValue(const Hive& hive, const std::string& key, const std::string& name) {
    auto k = hive.keys.find(key);
    if (k == hive.keys.end())
        return nullptr;
    auto v = k->second.values.find(name);
    return v == k->second.values.end() ? nullptr : &v->second;
}

namespace {

// --- text ------------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// 1 to `most` hex digits at the start of `text`, all of them consumed.
bool ReadHexNumber(std::string_view& text, size_t most, DWORD& number) {
    size_t n = 0;
    number = 0;
    while (n < text.size() && n < most + 1 && HexDigit(text[n]) >= 0)
        number = number * 16 + static_cast<DWORD>(HexDigit(text[n++]));
    if (n == 0 || n > most)
        return false;
    text.remove_prefix(n);
    return true;
}

// The UTF-16 length of valid UTF-8, or npos.
size_t NameLength(std::string_view utf8) {
    auto units = Utf16FromUtf8(utf8);
    return units ? units->size() : std::string_view::npos;
}

// Key names may hold anything but backslashes and control characters.
size_t KeyNameLength(std::string_view utf8) {
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7f)
            return std::string_view::npos;
    return NameLength(utf8);
}

} // namespace

// A key path from its names between backslashes (empty ones skipped).
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        size_t slash = path.find('\\');
        std::string_view name = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (name.empty())
            continue;
        if (KeyNameLength(name) > kKeyNameLimit)
            return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

std::string JoinKeyPath(std::string path, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        path += (path.empty() ? "" : "\\") + name;
    return path;
}

namespace {

// --- the hive file's text ----------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char code[5];
                std::snprintf(code, sizeof code, "\\x%02x", c);
                out += code;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// A quoted string at the start of `text` (consumed): valid UTF-8 without NUL.
bool ReadQuoted(std::string_view& text, std::string& out) {
    out.clear();
    if (text.empty() || text[0] != '"')
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out.find('\0') == std::string::npos && Utf16FromUtf8(out).has_value();
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
        case '"':
            out += text[i];
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0)
                return false;
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// The text of REG_SZ data that is exactly valid UTF-16 text and one terminator.
std::optional<std::string> PlainString(const std::string& data) {
    if (data.size() < 2 || data.size() % 2)
        return std::nullopt;
    std::u16string units(data.size() / 2, u'\0');
    std::memcpy(units.data(), data.data(), data.size());
    if (units.back() != 0)
        return std::nullopt;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos)
        return std::nullopt;
    return Utf8FromUtf16(units);
}

std::string DataOfString(std::string_view utf8) {
    std::u16string units = Utf16FromUtf8(utf8).value_or(std::u16string());
    units += u'\0';
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

void AppendValue(std::string& out, const Value& value) {
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    if (auto text = value.type == REG_SZ ? PlainString(value.data) : std::nullopt) {
        AppendQuoted(out, *text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        const auto* b = reinterpret_cast<const unsigned char*>(value.data.data());
        char dword[16];
        std::snprintf(dword, sizeof dword, "dword:%08x",
                      static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24));
        out += dword;
    } else {
        char head[24];
        std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(value.type));
        out += head;
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < value.data.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(value.data[i]);
            if (i)
                out += ',';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    out += '\n';
}

bool ParseValue(std::string_view line, Value& value) {
    if (!line.empty() && line[0] == '@') {
        value.name.clear();
        line.remove_prefix(1);
    } else if (!ReadQuoted(line, value.name) || NameLength(value.name) > kValueNameLimit) {
        return false;
    }
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    if (line.empty() || line[0] != '=')
        return false;
    line.remove_prefix(1);
    while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
        line.remove_prefix(1);
    if (!line.empty() && line[0] == '"') {
        std::string text;
        if (!ReadQuoted(line, text) || !line.empty())
            return false;
        value.type = REG_SZ;
        value.data = DataOfString(text);
        return true;
    }
    if (line.substr(0, 6) == "dword:") {
        line.remove_prefix(6);
        DWORD d;
        if (line.size() != 8 || !ReadHexNumber(line, 8, d) || !line.empty())
            return false;
        value.type = REG_DWORD;
        value.data = {static_cast<char>(d), static_cast<char>(d >> 8), static_cast<char>(d >> 16),
                      static_cast<char>(d >> 24)};
        return true;
    }
    if (line.substr(0, 4) != "hex(")
        return false;
    line.remove_prefix(4);
    if (!ReadHexNumber(line, 8, value.type) || line.substr(0, 2) != "):")
        return false;
    line.remove_prefix(2);
    value.data.clear();
    while (!line.empty()) {
        if (!value.data.empty()) {
            if (line[0] != ',')
                return false;
            line.remove_prefix(1);
        }
        if (line.size() < 2 || HexDigit(line[0]) < 0 || HexDigit(line[1]) < 0)
            return false;
        value.data += static_cast<char>(HexDigit(line[0]) * 16 + HexDigit(line[1]));
        line.remove_prefix(2);
    }
    return true;
}

Hive ParseHive(std::string_view text) {
    Hive hive;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Key* key = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (end == std::string_view::npos) { // cut short
            hive.damaged = true;
            break;
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            key = nullptr;
            auto names = line.back() == ']' && line.size() >= 2
                             ? SplitKeyPath(line.substr(1, line.size() - 2))
                             : std::nullopt;
            if (!names) {
                hive.damaged = true;
                continue;
            }
            std::string path = JoinKeyPath("", *names);
            auto [it, added] = hive.keys.try_emplace(Fold(path));
            if (added)
                it->second.path = path;
            key = &it->second;
            continue;
        }
        Value value;
        if (key == nullptr || !ParseValue(line, value)) {
            hive.damaged = true;
            continue;
        }
        std::string folded = Fold(value.name);
        key->values[folded] = std::move(value);
    }
    return hive;
}

std::string HiveText(const Hive& hive) {
    std::string out = "; Pinewick registry hive\n";
    for (const auto& [folded, key] : hive.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values)
            AppendValue(out, value);
    }
    return out;
}

void SetAsideDamaged(const std::string& path) {
    const std::string kept = path + ".bad";
    ::unlink(kept.c_str());
    ::link(path.c_str(), kept.c_str());
}

} // namespace

// --- hive files --------------------------------------------------------------------

// 0 with the hive (empty when there is no file or it is too large), or the
// errno that kept it from being read.
int LoadHive(const std::string& path, Hive& hive) {
    hive = Hive{};
    if (path.empty())
        return 0;
    std::string bytes;
    int err = ReadBoundedFile(path, kHiveLimit, bytes);
    if (err == EFBIG)
        hive.damaged = true;
    if (err == ENOENT || err == EFBIG)
        return 0;
    if (err)
        return err;
    hive = ParseHive(bytes);
    return 0;
}

// Applies one change to the hive at `path` under its lock. The change
// returns an error, or ERROR_SUCCESS with `changed` set when the hive must
// be written.
DWORD Mutate(const std::string& path, bool shared,
             const std::function<DWORD(Hive&, bool& changed)>& change) {
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    const mode_t fileMode = shared ? 0644 : 0600;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (DWORD rc = MakeFolders(path.substr(0, slash), shared ? 0755 : 0700))
            return rc;
    const std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode);
    if (lock < 0) {
        int err = errno;
        lock = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (lock < 0)
            return AfxErrorFromErrno(err);
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); } // closing lets go of the lock
    } unlock{lock};
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR)
            return AfxErrorFromErrno(errno);
    Hive hive;
    if (int err = LoadHive(path, hive))
        return AfxErrorFromErrno(err); // never replace what could not be read
    bool changed = false;
    if (DWORD rc = change(hive, changed); rc != ERROR_SUCCESS || !changed)
        return rc;
    std::string text = HiveText(hive);
    if (text.size() > kHiveLimit)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (hive.damaged)
        SetAsideDamaged(path);
    return WriteFileAtomically(path, text, fileMode);
}

// --- files and text ------------------------------------------------------------------

std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool lenient) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!lenient)
                return std::nullopt;
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::u16string> Utf16FromUtf8(std::string_view text, bool lenient) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool valid = n != 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            valid = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        valid = valid && c >= kLeast[n] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid) {
            if (!lenient)
                return std::nullopt;
            c = 0xFFFD;
            n = 1;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += n;
    }
    return out;
}

DWORD MakeFolders(const std::string& folder, mode_t mode) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/')
            continue;
        const std::string prefix = folder.substr(0, i);
        if (::mkdir(prefix.c_str(), mode) == 0)
            ::chmod(prefix.c_str(), mode); // whatever the umask
        else if (errno != EEXIST)
            return AfxErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

DWORD WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return AfxErrorFromErrno(errno);
    int err = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (size_t done = 0; err == 0 && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return AfxErrorFromErrno(err);
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return ERROR_SUCCESS;
}

int ReadBoundedFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    // Without blocking: a FIFO put in a file's place must not hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    int err = ::fstat(fd, &st) != 0                     ? errno
              : S_ISDIR(st.st_mode)                     ? EISDIR
              : !S_ISREG(st.st_mode)                    ? EINVAL
              : static_cast<size_t>(st.st_size) > limit ? EFBIG
                                                        : 0;
    char buffer[65536];
    while (err == 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                err = errno;
            continue;
        }
        if (bytes.size() + static_cast<size_t>(n) > limit)
            err = EFBIG; // it grew since
        else
            bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err)
        bytes.clear();
    return err;
}

} // namespace platform::registry
