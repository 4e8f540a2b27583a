/*
 * Implements CString's searching, slicing, trimming, replacing and comparing on its UTF-16 member,
 * a printf-like formatter, and resource-string loading with the framework's placeholders. Format
 * and AppendFormat both lead into FormatV, which assembles each directive with digits() and pad().
 * AfxFormatString1 and AfxFormatString2 feed formatStrings, which gets its pattern through
 * LoadString. Positions and counts are ints clamped to the string's length, so out-of-range slices
 * give shorter or empty results rather than throwing.
 */
#include "afx/String.h"

#include "win/Resources.h"
#include "win/Windows.h"

#include <algorithm>
#include <cstring>

int CString::Find(LPCWSTR sub, int start) const {
    // A null sub or a start outside 0..length gives -1 without searching; a start equal to the
    // length is accepted.
    if (sub == nullptr || start < 0 || start > GetLength())
        return -1;
    size_t pos = m_str.find(sub, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(WCHAR c, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    size_t pos = m_str.find(c, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(WCHAR c) const {
    size_t pos = m_str.rfind(c);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    // first is clamped into 0..length and count into what remains after it, so on "abcdef" Mid(3,
    // 100) gives "def" and Mid(-2, 2) gives "ab".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    // count is already clamped, so the size minus count cannot underflow; Right(10) on "abc" gives
    // "abc".
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

CString& CString::TrimLeft() {
    size_t i = 0;
    // IsCharSpaceW decides what counts as space; a string of only spaces becomes empty.
    while (i < m_str.size() && IsCharSpaceW(m_str[i]))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && IsCharSpaceW(m_str[n - 1]))
        --n;
    m_str.resize(n);
    return *this;
}

int CString::Replace(LPCWSTR oldText, LPCWSTR newText) {
    // An empty pattern would match at every position, so it replaces nothing and returns 0; a null
    // replacement deletes each match.
    if (oldText == nullptr || *oldText == 0)
        return 0;
    std::u16string from(oldText), to(newText ? newText : u"");
    int count = 0;
    // The search resumes after the inserted text, so replacements are never searched again:
    // replacing "a" by "aa" in "aa" gives "aaaa" and returns 2.
    for (size_t pos = 0; (pos = m_str.find(from, pos)) != std::u16string::npos; pos += to.size()) {
        m_str.replace(pos, from.size(), to);
        ++count;
    }
    return count;
}

// A null argument compares as empty text.
int CString::Compare(LPCWSTR s) const { return m_str.compare(s ? s : u""); }

int CString::CompareNoCase(LPCWSTR s) const { return StrCmpIW(m_str.c_str(), s); }

void CString::Format(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(LPCWSTR format, ...) {
    // Formatting into a temporary keeps the existing text, which FormatV would otherwise
    // overwrite.
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_str += tail.m_str;
}

namespace {

// Appends body widened to width: with spaces after it when left-aligned, with zeros after a
// leading sign when zero-filled, otherwise with spaces before it. For example, "-42" at width 5,
// zero-filled, becomes "-0042"; a body already that wide is appended unchanged.
void pad(std::u16string& out, const std::u16string& body, int width, bool left, bool zero) {
    int fill = width - static_cast<int>(body.size());
    if (fill <= 0) {
        out += body;
        return;
    }
    if (left) {
        out += body;
        out.append(static_cast<size_t>(fill), u' ');
    } else if (zero) {
        size_t sign = (!body.empty() && (body[0] == u'-' || body[0] == u'+')) ? 1 : 0;
        out += body.substr(0, sign);
        out.append(static_cast<size_t>(fill), u'0');
        out += body.substr(sign);
    } else {
        out.append(static_cast<size_t>(fill), u' ');
        out += body;
    }
}

std::u16string digits(unsigned long long v, unsigned base, bool upper) {
    const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string s;
    // The do-while still yields "0" for zero; digits are prepended, least significant first.
    do {
        s.insert(s.begin(), static_cast<char16_t>(table[v % base]));
        v /= base;
    } while (v);
    return s;
}

} // namespace

// Each directive is read in the order flags, width (digits or * from the arguments), precision,
// size prefix (h, l, w, ll, I64), then conversion letter, and its argument is taken with va_arg,
// so the arguments must match the directives in type and order.
void CString::FormatV(LPCWSTR f, va_list args) {
    std::u16string out;
    for (; f && *f; ++f) {
        if (*f != u'%') {
            out += *f;
            continue;
        }
        ++f;
        if (*f == u'%') {
            out += u'%';
            continue;
        }
        bool left = false, zero = false, plus = false;
        // Flags may repeat in any order; when both '-' and '0' are given, pad lets '-' win.
        for (;; ++f) {
            if (*f == u'-')
                left = true;
            else if (*f == u'0')
                zero = true;
            else if (*f == u'+')
                plus = true;
            else
                break;
        }
        int width = 0;
        if (*f == u'*') {
            width = va_arg(args, int);
            ++f;
        }
        while (*f >= u'0' && *f <= u'9')
            width = width * 10 + (*f++ - u'0');
        int precision = -1;
        if (*f == u'.') {
            ++f;
            // A bare "." means precision 0; precision only truncates strings and is ignored for
            // numbers.
            precision = 0;
            while (*f >= u'0' && *f <= u'9')
                precision = precision * 10 + (*f++ - u'0');
        }
        bool wide64 = false;
        char16_t size = 0; // 'h' narrow text, 'l' or 'w' wide text
        if (*f == u'l' || *f == u'h' || *f == u'w') {
            size = *f;
            // "ll" consumes two characters and selects 64-bit arguments, as I64 does; a single l
            // only marks wide text.
            if (f[0] == u'l' && f[1] == u'l')
                wide64 = true, ++f;
            ++f;
        } else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') {
            wide64 = true, f += 3;
        }
        std::u16string body;
        switch (*f) {
        case u'd':
        case u'i': {
            // Without a 64-bit prefix the argument is read as int and widened, which keeps its
            // sign.
            long long v = wide64 ? va_arg(args, long long) : va_arg(args, int);
            // Negating in unsigned arithmetic gives the magnitude even for the most negative
            // value, where negating the signed value would overflow.
            body = digits(v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                : static_cast<unsigned long long>(v),
                          10, false);
            // The + flag only marks non-negative values, so 0 with %+d prints "+0".
            if (v < 0)
                body.insert(body.begin(), u'-');
            else if (plus)
                body.insert(body.begin(), u'+');
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            unsigned long long v =
                wide64 ? va_arg(args, unsigned long long) : va_arg(args, unsigned int);
            // %u, %x and %X share the unsigned path; only X gives upper-case hex digits, and the +
            // flag has no effect here.
            body = digits(v, *f == u'u' ? 10 : 16, *f == u'X');
            break;
        }
        case u'c':
        case u'C': {
            int c = va_arg(args, int);
            // A narrow character (%hc, %C) is one byte of the ANSI code page.
            bool narrow = size == u'h' || (*f == u'C' && size == 0);
            body = static_cast<char16_t>(narrow ? static_cast<unsigned char>(c) : c);
            break;
        }
        case u's':
        case u'S': {
            // In wide formats %s and %ls are wide text, %S and %hs narrow
            // (ANSI code page, UTF-8 here).
            bool narrow = size == u'h' || (*f == u'S' && size == 0);
            if (narrow) {
                const char* s = va_arg(args, const char*);
                body = AfxFromUtf8(s ? s : "(null)").str();
            } else {
                const char16_t* s = va_arg(args, const char16_t*);
                // A null pointer prints "(null)" instead of being read.
                body = s ? s : u"(null)";
            }
            // Precision caps the length in UTF-16 units, counted after any conversion from UTF-8.
            if (precision >= 0 && body.size() > static_cast<size_t>(precision))
                body.resize(static_cast<size_t>(precision));
            // The 0 flag is dropped for strings, so they are padded with spaces.
            zero = false;
            break;
        }
        // A format that ends right after a % or its flags stops here: stepping back lets the
        // loop's increment land on the terminator.
        case 0:
            --f;
            continue;
        // An unknown conversion letter is written as itself and consumes no argument.
        default:
            body = *f;
            break;
        }
        pad(out, body, width, left, zero);
    }
    m_str = std::move(out);
}

BOOL CString::LoadString(UINT id) {
    LPCWSTR s = AfxFindString(id);
    // A missing id clears the text before returning FALSE, so no earlier content remains.
    if (s == nullptr) {
        m_str.clear();
        return FALSE;
    }
    m_str = s;
    return TRUE;
}

LPWSTR CString::GetBuffer(int minLength) {
    // The buffer only grows; a smaller request keeps the current text. The pointer stays valid
    // only until the string is next changed.
    if (minLength > GetLength())
        m_str.resize(static_cast<size_t>(minLength));
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength) {
    // -1 measures up to the first zero the caller wrote; any length is capped at the current size,
    // so ReleaseBuffer can only shorten the text.
    if (newLength < 0)
        newLength = lstrlenW(m_str.c_str());
    m_str.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

namespace {

// The framework's placeholder rule: "%1" to "%9" stand for the texts in
// order (a null text inserts nothing, a number beyond them gives "?"), and
// "%A" to "%Z" count on after "%9". Inserted texts are not searched again;
// any other "%" stays as it is. A string that cannot be loaded leaves the
// result untouched.
void formatStrings(CString& result, UINT id, const LPCWSTR* texts, int count) {
    CString format;
    if (!format.LoadString(id))
        return;
    std::u16string out;
    const std::u16string& f = format.str();
    for (size_t i = 0; i < f.size(); ++i) {
        char16_t next = i + 1 < f.size() ? f[i + 1] : 0;
        int index = -1;
        // With the pattern "%1 of %2" and the texts "3" and "5" the loop builds "3 of 5"; "%A"
        // refers to the tenth text (index 9). A '%' at the very end, or before any other
        // character, is copied unchanged.
        if (f[i] == u'%' && next >= u'1' && next <= u'9')
            index = next - u'1';
        else if (f[i] == u'%' && next >= u'A' && next <= u'Z')
            index = 9 + (next - u'A');
        if (index < 0) {
            out += f[i];
            continue;
        }
        // A placeholder beyond the given texts prints "?" and a null text prints nothing; in both
        // cases the ++i below skips the placeholder's second character.
        if (index >= count)
            out += u'?';
        else if (texts[index] != nullptr)
            out += texts[index];
        ++i;
    }
    result = CString(std::move(out));
}

} // namespace

void AfxFormatString1(CString& result, UINT id, LPCWSTR text1) {
    // The single text is passed as an array of one through its address.
    formatStrings(result, id, &text1, 1);
}

void AfxFormatString2(CString& result, UINT id, LPCWSTR text1, LPCWSTR text2) {
    const LPCWSTR texts[] = {text1, text2};
    formatStrings(result, id, texts, 2);
}

CString AfxFromUtf8(const std::string& bytes) { return CString(AfxUtf16FromUtf8(bytes)); }

// A null pointer converts as empty text.
CString AfxFromUtf8(const char* bytes) { return AfxFromUtf8(std::string(bytes ? bytes : "")); }
