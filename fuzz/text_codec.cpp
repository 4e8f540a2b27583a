// The code-page conversions (MultiByteToWideChar, WideCharToMultiByte) on any
// bytes: in UTF-8 (65001), which config.ini and the server's answers use,
// with every check below; in the ANSI code page (0) and GBK (936), which must
// convert exactly as UTF-8 does, because the platform converts every code
// page as UTF-8 (Windows.h).
//
// What must hold, checked against a reader written here from the UTF-8
// rules (well-formed sequences as the Unicode standard tables them):
// - Bytes decode as the reader decodes them, each ill-formed byte becoming
//   one U+FFFD; with MB_ERR_INVALID_CHARS ill-formed bytes fail the call.
// - The input read as UTF-16 encodes as the reader encodes it, each lone
//   surrogate becoming U+FFFD; with WC_ERR_INVALID_CHARS it fails the call.
// - Well-formed text survives a round trip both ways, byte for byte.
// - A size query gives the size a conversion writes; one unit less fails
//   with ERROR_INSUFFICIENT_BUFFER and writes nothing past the buffer.
// - A length of -1 converts up to and with the terminating zero.
//
// Inputs are kept to 1 KiB (text_codec.options): the conversions go one
// character at a time, and longer inputs only slow the search down.
#include "Check.h"

#include "win/Windows.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Besides UTF-8: the ANSI code page and GBK.
const UINT kOtherCodePages[] = {CP_ACP, 936};

// --- the reference, from the standard's table of well-formed UTF-8 ---------

// Length of the well-formed sequence at s[i], or 0.
size_t WellFormedLength(const std::string& s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    auto in = [&](size_t k, unsigned lo, unsigned hi) {
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    unsigned b = at(i);
    if (b <= 0x7F)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return in(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (b == 0xE0)
        return in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xED)
        return in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xF0)
        return in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b == 0xF4)
        return in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

struct Decoded {
    std::u16string text;
    bool wellFormed = true;
};

Decoded ReferenceDecode(const std::string& s) {
    Decoded out;
    for (size_t i = 0; i < s.size();) {
        size_t n = WellFormedLength(s, i);
        if (n == 0) {
            out.text += u'\uFFFD';
            out.wellFormed = false;
            ++i;
            continue;
        }
        static const unsigned kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t cp = static_cast<unsigned char>(s[i]) & kLeadMask[n];
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            out.text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out.text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out.text += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

struct Encoded {
    std::string bytes;
    bool wellFormed = true;
};

Encoded ReferenceEncode(const std::u16string& w) {
    Encoded out;
    auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            out.bytes += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out.bytes += static_cast<char>(0xC0 | (cp >> 6));
            out.bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out.bytes += static_cast<char>(0xE0 | (cp >> 12));
            out.bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out.bytes += static_cast<char>(0xF0 | (cp >> 18));
            out.bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out.bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < w.size(); ++i) {
        char16_t c = w[i];
        bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            put(0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00));
            ++i;
        } else if (high || low) {
            put(0xFFFD);
            out.wellFormed = false;
        } else {
            put(c);
        }
    }
    return out;
}

// --- the platform's conversions, with the size query first ------------------

// nullopt when the conversion fails; checks the size query against the
// conversion and that one unit less is refused.
std::optional<std::u16string> Decode(UINT codePage, DWORD flags, const char* bytes, int length) {
    SetLastError(ERROR_SUCCESS);
    int needed = MultiByteToWideChar(codePage, flags, bytes, length, nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    FUZZ_CHECK(needed > 0, "negative size %d", needed);
    std::vector<char16_t> buffer(static_cast<size_t>(needed)); // exact, for the address checker
    int written = MultiByteToWideChar(codePage, flags, bytes, length, buffer.data(), needed);
    FUZZ_CHECK(written == needed, "size query %d, conversion %d", needed, written);
    if (needed > 1) {
        std::vector<char16_t> small(static_cast<size_t>(needed - 1));
        SetLastError(ERROR_SUCCESS);
        FUZZ_CHECK(MultiByteToWideChar(codePage, flags, bytes, length, small.data(), needed - 1) ==
                           0 &&
                       GetLastError() == ERROR_INSUFFICIENT_BUFFER,
                   "a buffer one unit short must be refused");
    }
    return std::u16string(buffer.begin(), buffer.end());
}

std::optional<std::string> Encode(UINT codePage, DWORD flags, const char16_t* text, int length) {
    SetLastError(ERROR_SUCCESS);
    int needed = WideCharToMultiByte(codePage, flags, text, length, nullptr, 0, nullptr, nullptr);
    if (needed == 0)
        return std::nullopt;
    FUZZ_CHECK(needed > 0, "negative size %d", needed);
    std::vector<char> buffer(static_cast<size_t>(needed));
    int written = WideCharToMultiByte(codePage, flags, text, length, buffer.data(), needed,
                                      nullptr, nullptr);
    FUZZ_CHECK(written == needed, "size query %d, conversion %d", needed, written);
    if (needed > 1) {
        std::vector<char> small(static_cast<size_t>(needed - 1));
        SetLastError(ERROR_SUCCESS);
        FUZZ_CHECK(WideCharToMultiByte(codePage, flags, text, length, small.data(), needed - 1,
                                       nullptr, nullptr) == 0 &&
                       GetLastError() == ERROR_INSUFFICIENT_BUFFER,
                   "a buffer one byte short must be refused");
    }
    return std::string(buffer.begin(), buffer.end());
}

void CheckBytes(UINT codePage, const std::string& bytes) {
    const int length = static_cast<int>(bytes.size());
    const Decoded expected = ReferenceDecode(bytes);

    std::optional<std::u16string> text = Decode(codePage, 0, bytes.data(), length);
    FUZZ_CHECK(text.has_value(), "code page %u: %d bytes did not decode", codePage, length);
    FUZZ_CHECK(*text == expected.text, "code page %u: %d bytes decode to %zu units, expected %zu",
               codePage, length, text->size(), expected.text.size());

    std::optional<std::u16string> strict =
        Decode(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length);
    FUZZ_CHECK(strict.has_value() == expected.wellFormed, "code page %u: strict decoding %s",
               codePage, strict ? "accepted ill-formed bytes" : "refused well-formed bytes");
    if (!strict)
        FUZZ_CHECK(GetLastError() == ERROR_NO_UNICODE_TRANSLATION, "error %u", GetLastError());

    // What was decoded encodes back: exactly the bytes when they were well
    // formed, and in any case to text that decodes to the same units.
    std::optional<std::string> back =
        Encode(codePage, WC_ERR_INVALID_CHARS, text->data(), static_cast<int>(text->size()));
    FUZZ_CHECK(back.has_value(), "code page %u: decoded text has no lone surrogate", codePage);
    if (expected.wellFormed)
        FUZZ_CHECK(*back == bytes, "code page %u: round trip changed the bytes", codePage);
    FUZZ_CHECK(ReferenceDecode(*back).text == *text, "code page %u: re-decoding differs",
               codePage);

    // Up to and with the terminating zero.
    std::string terminated = bytes.substr(0, bytes.find('\0'));
    std::optional<std::u16string> upToZero = Decode(codePage, 0, terminated.c_str(), -1);
    FUZZ_CHECK(upToZero && *upToZero == ReferenceDecode(terminated).text + u'\0',
               "code page %u: length -1 must convert up to and with the zero", codePage);
}

void CheckUnits(UINT codePage, const std::u16string& units) {
    if (units.empty())
        return;
    const int length = static_cast<int>(units.size());
    const Encoded expected = ReferenceEncode(units);

    std::optional<std::string> bytes = Encode(codePage, 0, units.data(), length);
    FUZZ_CHECK(bytes.has_value(), "code page %u: %d units did not encode", codePage, length);
    FUZZ_CHECK(*bytes == expected.bytes, "code page %u: %d units encode to %zu bytes, expected %zu",
               codePage, length, bytes->size(), expected.bytes.size());

    std::optional<std::string> strict = Encode(codePage, WC_ERR_INVALID_CHARS, units.data(), length);
    FUZZ_CHECK(strict.has_value() == expected.wellFormed, "code page %u: strict encoding %s",
               codePage, strict ? "accepted a lone surrogate" : "refused well-formed text");

    // Encoded text decodes back to the units, lone surrogates as U+FFFD.
    std::optional<std::u16string> back =
        Decode(codePage, MB_ERR_INVALID_CHARS, bytes->data(), static_cast<int>(bytes->size()));
    FUZZ_CHECK(back.has_value(), "code page %u: encoded bytes must be well formed", codePage);
    FUZZ_CHECK(*back == ReferenceDecode(expected.bytes).text, "code page %u: round trip differs",
               codePage);
    if (expected.wellFormed)
        FUZZ_CHECK(*back == units, "code page %u: well-formed text changed", codePage);

    std::u16string terminated = units.substr(0, units.find(u'\0'));
    std::optional<std::string> upToZero = Encode(codePage, 0, terminated.c_str(), -1);
    FUZZ_CHECK(upToZero && *upToZero == ReferenceEncode(terminated).bytes + '\0',
               "code page %u: length -1 must convert up to and with the zero", codePage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes as UTF-16 units, little-endian as the machine holds them.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);

    CheckBytes(CP_UTF8, bytes);
    CheckUnits(CP_UTF8, units);
    // The other code pages convert as UTF-8 does.
    const std::u16string text = ReferenceDecode(bytes).text;
    const std::string encoded = ReferenceEncode(units).bytes;
    for (UINT codePage : kOtherCodePages) {
        FUZZ_CHECK(Decode(codePage, 0, bytes.data(), static_cast<int>(size)) == text,
                   "code page %u decodes differently from UTF-8", codePage);
        if (!units.empty())
            FUZZ_CHECK(Encode(codePage, 0, units.data(), static_cast<int>(units.size())) == encoded,
                       "code page %u encodes differently from UTF-8", codePage);
    }
    return 0;
}
