// The Run keys as XDG autostart entries. A named value is the desktop entry
// <folder>/<name in lower case>.desktop whose Exec runs the value's command
// line; X-Pinewick-Command keeps the value's text as it was written (and
// X-Pinewick-Data its exact bytes, when the text alone cannot give them back),
// so that a query returns what was set. An entry another program wrote reads
// as its Exec turned back into a Windows command line; Hidden=true reads as no
// entry at all.
#include "win/Autostart.h"
#include "win/FolderTrust.h"
#include "win/PosixError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

namespace {

constexpr size_t kEntryLimit = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The file name of a value's entry: ASCII letters in lower case, and the
// characters a file name cannot hold (or that would make two names one) as %XX.
std::string EntryFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7f) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
        }
    }
    return out + ".desktop";
}

// A key file's string escaping; control characters it cannot carry become '?'.
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Leading and trailing spaces would be taken for layout.
            out += (i == 0 || i + 1 == text.size()) ? "\\s" : " ";
            break;
        default:
            out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

std::string UnescapeValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char c = value[++i];
        switch (c) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // not a string escape: left for the Exec quoting to read
            out += '\\';
            out += c;
        }
    }
    return out;
}

// REG_SZ data for text: UTF-16 with its terminator.
std::string DataOfText(std::string_view utf8) {
    std::u16string units = Utf16FromUtf8(utf8, true).value_or(std::u16string());
    units += u'\0';
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// The text of REG_SZ data: up to its first terminator.
std::string TextOfData(const std::string& data) {
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty())
        std::memcpy(units.data(), data.data(), units.size() * 2);
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    return Utf8FromUtf16(units, true).value_or(std::string());
}

std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<std::string> BytesOfHex(std::string_view hex) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    if (hex.size() % 2)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

struct Entry {
    bool found = false;
    std::map<std::string, std::string> keys; // [Desktop Entry]'s, raw values
    bool hidden() const {
        auto it = keys.find("Hidden");
        return it != keys.end() && it->second == "true";
    }
};

Entry ReadEntry(const std::string& path) {
    Entry entry;
    std::string bytes;
    if (ReadBoundedFile(path, kEntryLimit, bytes) != 0)
        return entry;
    entry.found = true;
    bool inGroup = false;
    std::string_view text = bytes;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        size_t eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && IsBlank(key.back()))
            key.remove_suffix(1);
        while (!value.empty() && IsBlank(value.front()))
            value.remove_prefix(1);
        entry.keys.emplace(std::string(key), std::string(value)); // the first one counts
    }
    return entry;
}

std::string DataOfEntry(const Entry& entry) {
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = entry.keys.find(key);
        return it == entry.keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::string exec = value("Exec").value_or("");
    const auto command = value("X-Pinewick-Command");
    // What this program wrote counts while the entry still runs it: a
    // desktop's editor may have changed Exec and kept the keys it does not know.
    auto runs = [&](const std::string& data) {
        const std::string text = TextOfData(data);
        return EscapeValue(ExecFromArguments(SplitWindowsCommandLine(text))) == exec &&
               EscapeValue(text) == command;
    };
    if (auto hex = value("X-Pinewick-Data"))
        if (auto bytes = BytesOfHex(*hex); bytes && runs(*bytes))
            return *bytes;
    if (command)
        if (std::string data = DataOfText(UnescapeValue(*command)); runs(data))
            return data;
    return DataOfText(JoinWindowsCommandLine(ArgumentsFromExec(UnescapeValue(exec))));
}

std::string EntryText(const std::string& name, const std::string& data) {
    const std::string text = TextOfData(data);
    const std::string command = EscapeValue(text);
    std::string out = "[Desktop Entry]\nType=Application\n";
    out += "Name=" + EscapeValue(name) + "\n";
    // The program itself, as a plain string: desktops skip the entry once it
    // is gone instead of failing to start it at every login.
    const std::vector<std::string> args = SplitWindowsCommandLine(text);
    if (!args.empty() && !args[0].empty())
        out += "TryExec=" + EscapeValue(args[0]) + "\n";
    out += "Exec=" + EscapeValue(ExecFromArguments(args)) + "\n";
    out += "Icon=pinewick\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-GNOME-Autostart-Delay=5\n"
           "X-KDE-autostart-after=panel\n"
           "X-LXQt-Need-Tray=true\n";
    out += "X-Pinewick-Command=" + command + "\n";
    if (DataOfText(UnescapeValue(command)) != data)
        out += "X-Pinewick-Data=" + HexOf(data) + "\n";
    return out;
}

std::string HiddenEntryText(const std::string& name) {
    return "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\nHidden=true\n";
}

mode_t FolderMode(const RunFolders& folders) { return folders.ownerOnly ? 0700 : 0755; }
mode_t FileMode(const RunFolders& folders) { return folders.ownerOnly ? 0600 : 0644; }

LSTATUS WriteEntry(const RunFolders& folders, const std::string& file, const std::string& text) {
    if (DWORD rc = MakeFolders(folders.own, FolderMode(folders)))
        return static_cast<LSTATUS>(rc);
    return static_cast<LSTATUS>(
        WriteFileAtomically(folders.own + "/" + file, text, FileMode(folders)));
}

} // namespace

LSTATUS QueryRunValue(const RunFolders& folders, const std::string& name, std::string& data) {
    const std::string file = EntryFileName(name);
    for (const std::string* folder : {&folders.own, &folders.fallback}) {
        if (folder->empty())
            continue;
        Entry entry = ReadEntry(*folder + "/" + file);
        if (!entry.found)
            continue;
        if (entry.hidden())
            return ERROR_FILE_NOT_FOUND;
        data = DataOfEntry(entry);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS SetRunValue(const RunFolders& folders, const std::string& name, const std::string& data) {
    // Root's entry in the system's folder starts the program for every user:
    // never one from a folder that another user could change.
    if (::geteuid() == 0 && !folders.ownerOnly) {
        const std::vector<std::string> args = SplitWindowsCommandLine(TextOfData(data));
        const size_t slash = args.empty() ? std::string::npos : args.front().rfind('/');
        const std::string folder = slash == 0 ? "/" : args.front().substr(0, slash);
        struct stat st;
        if (slash != std::string::npos && ::stat(folder.c_str(), &st) == 0 &&
            FolderTrustProblem(folder))
            return ERROR_ACCESS_DENIED;
    }
    return WriteEntry(folders, EntryFileName(name), EntryText(name, data));
}

LSTATUS DeleteRunValue(const RunFolders& folders, const std::string& name) {
    const std::string file = EntryFileName(name);
    Entry own = ReadEntry(folders.own + "/" + file);
    if (own.found && own.hidden())
        return ERROR_FILE_NOT_FOUND;
    if (!folders.fallback.empty()) {
        Entry system = ReadEntry(folders.fallback + "/" + file);
        // Removing the own entry would bring the system's back: hide it instead.
        if (system.found && !system.hidden())
            return WriteEntry(folders, file, HiddenEntryText(name));
    }
    if (!own.found)
        return ERROR_FILE_NOT_FOUND;
    if (::unlink((folders.own + "/" + file).c_str()) != 0)
        return static_cast<LSTATUS>(AfxErrorFromErrno(errno));
    return ERROR_SUCCESS;
}

// --- command lines ------------------------------------------------------------

std::vector<std::string> SplitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    // The program's name reads as any argument does: a folder's name here
    // may hold a quote, which only a backslash can carry.
    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i == n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                // 2n backslashes and a quote: n of them and the quote opens or
                // closes; 2n+1: n and a literal quote; else all are literal.
                size_t count = 0;
                for (; i < n && line[i] == '\\'; ++i)
                    ++count;
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') { // "" inside quotes
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::string JoinWindowsCommandLine(const std::vector<std::string>& args) {
    std::string out;
    for (size_t a = 0; a < args.size(); ++a) {
        const std::string& arg = args[a];
        if (a)
            out += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
            out += arg;
            continue;
        }
        out += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            out += c;
            backslashes = 0;
        }
        out.append(2 * backslashes, '\\');
        out += '"';
    }
    return out;
}

std::string ExecFromArguments(const std::vector<std::string>& args) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    for (size_t a = 0; a < args.size(); ++a) {
        const std::string& arg = args[a];
        if (a)
            out += ' ';
        bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
        for (unsigned char c : arg)
            quote = quote || c < 0x20 || c == 0x7f;
        if (quote)
            out += '"';
        for (char c : arg) {
            if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
                out += '\\';
            if (c == '%')
                out += '%';
            out += c;
        }
        if (quote)
            out += '"';
    }
    return out;
}

std::vector<std::string> ArgumentsFromExec(std::string_view exec) {
    static constexpr std::string_view escapable = "\"`$\\";
    std::vector<std::string> args;
    size_t i = 0, n = exec.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    for (;;) {
        while (i < n && blank(exec[i]))
            ++i;
        if (i >= n) // an unclosed quote or a field code may end past the end
            break;
        std::string arg;
        bool literal = false; // the argument stays even when empty ("")
        // A field code stands for files or URLs the desktop would pass: none
        // here. %% is a percent sign.
        auto percent = [&]() {
            if (i + 1 < n && exec[i + 1] == '%') {
                arg += '%';
                literal = true;
            }
            i += 2;
        };
        while (i < n && !blank(exec[i])) {
            char c = exec[i];
            if (c == '"' || c == '\'') {
                literal = true;
                for (++i; i < n && exec[i] != c;) {
                    if (c == '"' && exec[i] == '\\' && i + 1 < n &&
                        escapable.find(exec[i + 1]) != std::string_view::npos)
                        ++i;
                    if (exec[i] == '%') {
                        percent();
                        continue;
                    }
                    arg += exec[i++];
                }
                ++i; // the closing quote
            } else if (c == '%') {
                percent();
            } else {
                if (c == '\\' && i + 1 < n)
                    ++i;
                arg += exec[i++];
                literal = true;
            }
        }
        if (literal)
            args.push_back(arg);
    }
    return args;
}

} // namespace platform::registry
