// UTF-16 text, code-page conversion and the small string helpers.
#include "win/Utf8.h"
#include "win/Windows.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each thread keeps its own last-error code, as on Windows: GetLastError and SetLastError below
// touch only the calling thread's copy, which starts at 0.
thread_local DWORD t_lastError = 0;

// Written in place of a sequence that does not decode, or of a lone surrogate, whenever the caller
// did not ask for the conversion to fail instead.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; returns false for an invalid or
// truncated sequence (then one byte is consumed).
bool decodeUtf8(const unsigned char* s, int n, int& i, char32_t& cp) {
    unsigned char b = s[i];
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    }
    int len;
    char32_t min;
    // The lead byte gives the sequence length, its payload bits and the smallest code point that
    // length may encode; e.g. 0xC3 0xA9 gives len 2 and cp 3, then (3 << 6) | 0x29 = 0xE9.
    if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and bytes from 0xF8 up cannot start a sequence.
        ++i;
        return false;
    }
    // The sequence would run past the input; consuming only its lead byte lets the bytes after it
    // decode on their own.
    if (i + len > n) {
        ++i;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) {
            ++i;
            return false;
        }
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms (C0 80 yields 0, below min 0x80), values beyond Unicode's range and
    // encoded surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += len;
    return true;
}

// Expects a valid code point (at most 0x10FFFF, no surrogate) and returns the number of bytes
// written to out.
int encodeUtf8(char32_t cp, char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

int MultiByteToWideChar(UINT, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars) {
    // The code page is ignored and the input is always read as UTF-8. A zero-length source is an
    // error, and dstChars 0 is a size query in which dst may be null.
    if (src == nullptr || srcBytes == 0 || dstChars < 0 || (dstChars > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means NUL-terminated input; the terminator is counted and converted, so
    // the result includes it.
    int n = srcBytes < 0 ? static_cast<int>(std::strlen(src)) + 1 : srcBytes;
    std::u16string out;
    // Every input byte yields at most one UTF-16 unit (four bytes yield a surrogate pair), so n
    // units always suffice.
    out.reserve(static_cast<size_t>(n));
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    for (int i = 0; i < n;) {
        char32_t cp;
        if (!decodeUtf8(s, n, i, cp)) {
            // With this flag the whole call fails and nothing is written to dst.
            if (flags & MB_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        // Worked example: U+1F600 leaves 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and
        // a low unit of 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    int needed = static_cast<int>(out.size());
    if (dstChars == 0)
        return needed;
    // A buffer that is too small receives nothing at all, not a truncated result.
    if (needed > dstChars) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size() * sizeof(char16_t));
    return needed;
}

int WideCharToMultiByte(UINT, DWORD flags, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes,
                        LPCSTR, LPBOOL usedDefaultChar) {
    if (src == nullptr || srcChars == 0 || dstBytes < 0 || (dstBytes > 0 && dst == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    // A negative length counts the terminator as well, so it is converted and included in the
    // result.
    int n = srcChars < 0 ? lstrlenW(src) + 1 : srcChars;
    std::string out;
    // One unit encodes to at most three bytes, and a surrogate pair to four bytes from two units,
    // so 3n bytes always suffice.
    out.reserve(static_cast<size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        char32_t cp = src[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 &&
            src[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            cp = kReplacement;
        }
        char buf[4];
        out.append(buf, static_cast<size_t>(encodeUtf8(cp, buf)));
    }
    int needed = static_cast<int>(out.size());
    if (dstBytes == 0)
        return needed;
    if (needed > dstBytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return needed;
}

int lstrlenW(LPCWSTR s) {
    if (s == nullptr)
        return 0;
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

// Copies at most maxChars - 1 units and always terminates the result; e.g. "hello" with maxChars 4
// gives "hel", and a null src gives an empty string.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars) {
    if (dst == nullptr || maxChars <= 0)
        return dst;
    int i = 0;
    if (src != nullptr)
        for (; i < maxChars - 1 && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

namespace {
// Maps upper case to lower case. The range 0xC0..0xDE skips 0xD7, the multiplication sign, so 0xDE
// becomes 0xFE; 0xDF is left as it is.
char16_t foldCase(char16_t c) {
    // Letters of ASCII and Latin-1 fold; other scripts compare as they are.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 32);
    return c;
}
} // namespace

// A null string compares as an empty one. Order follows the folded values, so "a" against "B"
// gives -1.
int StrCmpIW(LPCWSTR a, LPCWSTR b) {
    a = a ? a : u"";
    b = b ? b : u"";
    for (;; ++a, ++b) {
        char16_t x = foldCase(*a), y = foldCase(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

LPWSTR StrStrW(LPCWSTR haystack, LPCWSTR needle) {
    // Like the shell's function, an empty needle finds nothing.
    if (haystack == nullptr || needle == nullptr || *needle == 0)
        return nullptr;
    for (; *haystack; ++haystack) {
        int i = 0;
        // Stops at the first mismatch; the haystack's terminator never equals a nonzero needle
        // unit, so the comparison never reads past the haystack's end.
        while (needle[i] && haystack[i] == needle[i])
            ++i;
        if (needle[i] == 0)
            return const_cast<LPWSTR>(haystack);
    }
    return nullptr;
}

LPWSTR StrChrW(LPCWSTR s, WCHAR c) {
    if (s == nullptr)
        return nullptr;
    // Searching for 0 finds nothing, because the loop stops before the terminator.
    for (; *s; ++s)
        if (*s == c)
            return const_cast<LPWSTR>(s);
    return nullptr;
}

// Only spaces and tabs are skipped, and parsing ends at the first non-digit. Null, empty or
// non-numeric text gives 0.
int StrToIntA(LPCSTR s) {
    if (s == nullptr)
        return 0;
    while (*s == ' ' || *s == '\t')
        ++s;
    bool neg = false;
    if (*s == '-' || *s == '+')
        neg = (*s++ == '-');
    unsigned int v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + static_cast<unsigned>(*s - '0');
    // Negated as unsigned: "-2147483648" must not overflow an int.
    return static_cast<int>(neg ? 0u - v : v);
}

BOOL IsCharSpaceW(WCHAR c) {
    // The characters the C library's wide-character test calls white space.
    static const char16_t kSpaces[] =
        u"\t\n\v\f\r \u0085\u00A0\u1680\u2028\u2029\u202F\u205F\u3000";
    if (c >= 0x2000 && c <= 0x200A)
        return TRUE;
    for (const char16_t* p = kSpaces; *p; ++p)
        if (*p == c)
            return TRUE;
    return FALSE;
}

long wcstol(const char16_t* s, char16_t** end, int base) {
    const char16_t* p = s;
    while (IsCharSpaceW(*p))
        ++p;
    bool neg = false;
    if (*p == u'-' || *p == u'+')
        neg = (*p++ == u'-');
    auto isHexDigit = [](char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    // "0x" counts as a prefix only before a hex digit; otherwise it is the
    // number 0 followed by an "x".
    if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') &&
        isHexDigit(p[2])) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // With base 0, a leading 0 selects octal: "017" gives 15, and for "0xg" parsing stops at
        // the 'x' with the value 0.
        base = p[0] == u'0' ? 8 : 10;
    }
    // Windows' long is 32 bits: values clamp to its range as they do there.
    const unsigned long long limit = neg ? 0x80000000ULL : 0x7FFFFFFFULL;
    const char16_t* digits = p;
    unsigned long long v = 0;
    bool overflow = false;
    for (;; ++p) {
        int d;
        if (*p >= u'0' && *p <= u'9')
            d = *p - u'0';
        else if (*p >= u'a' && *p <= u'z')
            d = *p - u'a' + 10;
        else if (*p >= u'A' && *p <= u'Z')
            d = *p - u'A' + 10;
        else
            break;
        if (d >= base)
            break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Clamping keeps v at most 0x80000000, so v * base cannot overflow the 64-bit accumulator
        // however many digits follow.
        if (v > limit)
            overflow = true, v = limit;
    }
    if (end)
        *end = const_cast<char16_t*>(p == digits ? s : p);
    if (p == digits)
        return 0;
    if (overflow)
        errno = ERANGE;
    return neg ? -static_cast<long>(v) : static_cast<long>(v);
}

int _wtoi(const char16_t* s) { return s ? static_cast<int>(wcstol(s, nullptr, 10)) : 0; }

// Makes two passes, one to get the size and one to fill the string. n excludes the terminator, so
// none is stored, and null or empty input gives an empty string.
std::string AfxToUtf8(LPCWSTR text) {
    int n = lstrlenW(text);
    if (n == 0)
        return {};
    std::string out(
        static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, n, out.data(), static_cast<int>(out.size()), nullptr,
                        nullptr);
    return out;
}

// With no flags, invalid bytes become U+FFFD instead of failing. The explicit length keeps any
// embedded NULs.
std::u16string AfxUtf16FromUtf8(const std::string& bytes) {
    if (bytes.empty())
        return {};
    int n = static_cast<int>(bytes.size());
    std::u16string out(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, nullptr, 0)), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), n, out.data(), static_cast<int>(out.size()));
    return out;
}
