/*
 * Strict decoders for Base64 and percent-encoding used by the protocol tests; both clear the
 * output first and return false on malformed input.
 */
#include "support/ProtocolTestUtil.h"

namespace pinewick::test {

bool DecodeBase64(const std::string& text, std::string& bytes) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes.clear();
    // Only whole groups of four characters are accepted; empty text yields true and no bytes.
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            // = is allowed only in the third or fourth place of the last group, and no real digit
            // may follow it, so "AB=C" fails. Each = shifts in zero bits: "TQ==" decodes to one
            // byte, "TWE=" to two.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                value <<= 6;
                continue;
            }
            size_t digit = alphabet.find(c);
            if (digit == std::string::npos || padding > 0)
                return false;
            value = (value << 6) | static_cast<unsigned>(digit);
        }
        bytes += static_cast<char>(value >> 16);
        if (padding < 2)
            bytes += static_cast<char>((value >> 8) & 0xFF);
        if (padding < 1)
            bytes += static_cast<char>(value & 0xFF);
    }
    return true;
}

bool PercentDecode(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // A % needs two hex digits after it, so "%4" at the end fails; '+' passes through
        // unchanged.
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

} // namespace pinewick::test
