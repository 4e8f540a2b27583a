/*
 * Turns bytes into standard Base64 text, padded with '=' to whole groups of four and without line
 * breaks. The pointer form writes into a buffer sized by Base64EncodedLength and adds no
 * terminator; the string forms size a std::string that way and fill it through the pointer form.
 */
#include "protocol/Base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Rounds up to whole groups: 5 bytes give (5 + 2) / 3 * 4 = 8 characters.
size_t Base64EncodedLength(size_t count) { return (count + 2) / 3 * 4; }

void Base64Encode(const BYTE* data, size_t count, char* out) {
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = kAlphabet[v & 0x3F];
    }
    // One leftover byte fills two characters and two '='; two leftover bytes fill three and one.
    if (count - i == 1) {
        unsigned v = data[i] << 16;
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = '=';
        *out++ = '=';
    } else if (count - i == 2) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        *out++ = kAlphabet[(v >> 18) & 0x3F];
        *out++ = kAlphabet[(v >> 12) & 0x3F];
        *out++ = kAlphabet[(v >> 6) & 0x3F];
        *out++ = '=';
    }
}

std::string Base64Encode(const BYTE* data, size_t count) {
    std::string text(Base64EncodedLength(count), '\0');
    Base64Encode(data, count, text.data());
    return text;
}

std::string Base64Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}
