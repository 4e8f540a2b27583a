// The password scrambler (CCrypt) on any text: what config.ini holds as
// ENCRYPTPASSWORD is decrypted at start-up, whatever the user left there.
//
// The input is the text in UTF-8, as config.ini's lines are read. It is
// decrypted and encrypted under the program's key and under a key made of
// the input's first two bytes.
//
// What must hold (Crypt.h):
// - Decrypt gives half as many characters as letters, each 0 to 255.
// - Encrypt gives two capital letters per character, the first in A..J.
// - Decrypt(Encrypt(text)) is the text with each character's low byte.
// - Encrypt(Decrypt(letters)) gives the letters back when they are such a
//   pair of capitals, as Encrypt writes them.
#include "Check.h"

#include "config/Crypt.h"

#include <cstdint>
#include <string>

namespace {

bool IsPairOfCapitals(const std::u16string& letters) {
    if (letters.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < letters.size(); i += 2) {
        char16_t first = letters[i], second = letters[i + 1];
        if (first < u'A' || second < u'A' || second > u'Z')
            return false;
        if ((first - u'A') * 26 + (second - u'A') > 255)
            return false;
    }
    return true;
}

void CheckKey(const CCrypt& crypt, const CString& text, WORD key) {
    const std::u16string& in = text.str();

    CString plain = crypt.Decrypt(text, key);
    FUZZ_CHECK(plain.str().size() == in.size() / 2, "%zu letters decrypt to %zu characters",
               in.size(), plain.str().size());
    for (char16_t c : plain.str())
        FUZZ_CHECK(c <= 0xFF, "decrypted character U+%04X above 255", static_cast<unsigned>(c));

    CString letters = crypt.Encrypt(text, key);
    const std::u16string& out = letters.str();
    FUZZ_CHECK(out.size() == in.size() * 2, "%zu characters encrypt to %zu letters", in.size(),
               out.size());
    FUZZ_CHECK(IsPairOfCapitals(out), "Encrypt wrote something else than pairs of capitals");

    std::u16string lowBytes;
    for (char16_t c : in)
        lowBytes += static_cast<char16_t>(c & 0xFF);
    FUZZ_CHECK(crypt.Decrypt(letters, key).str() == lowBytes,
               "key %04X: Decrypt(Encrypt(text)) is not the text's low bytes", key);

    if (IsPairOfCapitals(in))
        FUZZ_CHECK(crypt.Encrypt(plain, key).str() == in,
                   "key %04X: Encrypt(Decrypt(letters)) is not the letters", key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text = AfxFromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    const CCrypt crypt;
    CheckKey(crypt, text, CCrypt::kPasswordKey);
    if (size >= 2)
        CheckKey(crypt, text, static_cast<WORD>(data[0] | data[1] << 8));
    return 0;
}
