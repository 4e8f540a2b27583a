/*
 * Encrypt and Decrypt run the same key recurrence in step, with each character's scrambled byte
 * choosing the next key. A text therefore decodes only from its first letter and with the same
 * starting key. Only the high byte of the key is XORed in.
 */
#include "config/Crypt.h"

#include <string>

namespace {

// Both directions advance the key with the low byte of the scrambled value.
WORD NextKey(unsigned scrambled, WORD key) {
    return static_cast<WORD>(95154u - ((scrambled & 0xFFu) + key) * 43357u);
}

} // namespace

CString CCrypt::Encrypt(const CString& text, WORD key) const {
    std::u16string letters;
    letters.reserve(static_cast<size_t>(text.GetLength()) * 2);
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned scrambled = static_cast<unsigned>(text[i]) ^ static_cast<unsigned>(key >> 8);
        key = NextKey(scrambled, key);
        // j is at most 255, and 255 / 26 is 9, so the first letter runs from A to J.
        unsigned j = scrambled & 0xFFu;
        letters += static_cast<char16_t>(u'A' + j / 26);
        letters += static_cast<char16_t>(u'A' + j % 26);
    }
    return CString(std::move(letters));
}

CString CCrypt::Decrypt(const CString& text, WORD key) const {
    std::u16string plain;
    plain.reserve(static_cast<size_t>(text.GetLength()) / 2);
    for (int i = 0; i + 1 < text.GetLength(); i += 2) {
        unsigned p = text[i] & 0xFFu, q = text[i + 1] & 0xFFu;
        // This undoes the letter pair: "HS" is 72 * 26 + 83 - 1755 = 200, the pair Encrypt writes
        // for j = 200 (7 and 18).
        unsigned scrambled = static_cast<WORD>(p * 26 + q - 1755);
        plain += static_cast<char16_t>((scrambled & 0xFFu) ^ static_cast<unsigned>(key >> 8));
        key = NextKey(scrambled, key);
    }
    return CString(std::move(plain));
}
