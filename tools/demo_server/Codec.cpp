/*
 * Byte-level text helpers for the demo server: percent decoding and encoding, and form splitting,
 * which feed request parsing; a Base64 decoder; HTML and JSON string escaping; a UTF-8 check; and
 * a clock string. Utf8SequenceLength is the one shared piece: IsValidUtf8 walks text with it, and
 * JsonString uses it to decide which high bytes pass through and which are escaped. Every function
 * here is a pure transform of its arguments except ClockText, which reads the local time.
 */
#include "Codec.h"

#include <cstdint>
#include <ctime>

namespace demo {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t code = 0;
    // Leads 0xC0 and 0xC1 (which could only start overlong two-byte forms), 0xF5..0xFF, and stray
    // continuation bytes 0x80..0xBF all land in the else branch and are refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so the loop below never reads
    // past the end.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds 6 bits. Example: E4 B8 AD gives 0x4, then 0x4<<6|0x38 =
        // 0x138, then 0x138<<6|0x2D = 0x4E2D.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both hex digits must lie inside the text, so a trailing "%4" or a "%zz" is copied as it
        // is. "%41" gives 'A'. Because i skips the two digits, "%2541" decodes once to "%41", not
        // to 'A'.
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string PercentEncode(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only the RFC 3986 unreserved set passes through. A space becomes %20, not '+', e.g. "a
        // b" gives "a%20b".
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '.' || b == '_' || b == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHexDigits[b >> 4]);
            out.push_back(kHexDigits[b & 0x0F]);
        }
    }
    return out;
}

FormFields ParseForm(std::string_view text) {
    FormFields fields;
    size_t start = 0;
    // The <= bound also handles the piece after the last '&'. Example: "a=1&&b" gives ("a","1")
    // and ("b",""). Splitting happens before decoding, so %26 or %3D stay inside a value, and
    // "a=b=c" gives the value "b=c".
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(PercentDecode(piece), std::string());
            else
                fields.emplace_back(PercentDecode(piece.substr(0, eq)),
                                    PercentDecode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// A linear scan that returns the first match, so later duplicates are never seen. The pointer
// refers into fields and stays valid only while fields does.
const std::string* FindField(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

bool Base64Decode(std::string_view text, std::string& out) {
    out.clear();
    size_t length = text.size();
    size_t padding = 0;
    // At most two '=' are stripped. A third one stays in the text and then fails the character
    // check below.
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    // A single leftover character cannot make a byte. When padding is present, data plus padding
    // must be a multiple of 4. Unpadded "QQ" is accepted and gives "A".
    if (length % 4 == 1 || (padding > 0 && (length + padding) % 4 != 0))
        return false;
    uint32_t buffer = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else {
            out.clear();
            return false;
        }
        // Example "QQ": 16 is added, then 16<<6|16 = 1040 with 12 bits; 1040>>4 & 0xFF = 65, which
        // is 'A'. At most the last 12 bits are ever read, so older bits shifting out of the 32-bit
        // buffer do not matter. Bits left over at the end (fewer than 8) are dropped.
        buffer = (buffer << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return true;
}

// These five characters are replaced, so the text can sit in element content and in single- or
// double-quoted attributes without ending them.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// An empty string counts as valid, because the loop never runs.
bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    const auto escapeByte = [&out](unsigned char b) {
        out += "\\u00";
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0x0F]);
    };
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80) {
            const size_t length = Utf8SequenceLength(bytes, i);
            if (length == 0) {
                escapeByte(b);
                ++i;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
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
            if (b < 0x20 || b == 0x7F)
                escapeByte(b);
            else
                out.push_back(static_cast<char>(b));
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

// localtime_r fills the caller's struct instead of a shared static one, which matters because Log
// calls this from server threads. Sixteen bytes hold the eight characters plus the terminator.
std::string ClockText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace demo
