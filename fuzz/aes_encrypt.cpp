// The string cipher (AESEncrypt) on any text: the helper object encrypts the
// single-sign-on path, which comes from the server's page.
//
// The input is the text up to its first zero byte; bytes after that zero
// (up to the next) are the key text, otherwise the helper object's key.
//
// What must hold (AESEncrypt.h):
// - A size query (no buffer) fails and gives the Base64 length of the
//   cipher text: two random bytes and the text, padded to whole blocks.
// - A buffer one character short fails the same way and is not written
//   past (the buffers are exactly as long as announced).
// - A buffer of that length gets exactly that many characters, and the
//   reader's side, written here on OpenSSL from the documented rules
//   (SHA-1 of the key text, the padded-block derivation, AES-128-CBC with a
//   zero initialisation vector and PKCS#5 padding), gives the text back
//   after the two random bytes.
#include "Check.h"

#include "bridge/AESEncrypt.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The helper object's key text (PinewickProxyImpl.cpp).
const char kHelperKeyText[] = "Qw7rTz2LpX9vKm4Hs8Nd";

std::optional<std::string> DecodeBase64(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as zeros.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(n) - padding);
    return bytes;
}

// The reader's side of the cipher.
std::optional<std::string> Decrypt(const std::string& cipher, const std::string& keyText) {
    unsigned char hash[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), hash);
    unsigned char block[64];
    std::memset(block, 0x36, sizeof block);
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
        block[i] ^= hash[i];
    unsigned char derived[SHA_DIGEST_LENGTH];
    SHA1(block, sizeof block, derived); // the key is its first 16 bytes

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const unsigned char iv[16] = {};
    std::string plain(cipher.size() + 16, '\0');
    int n = 0, last = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, derived, iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &last) != 1)
        return std::nullopt;
    plain.resize(static_cast<size_t>(n + last));
    return plain;
}

void Check(AESEncrypt& aes, const std::string& text, const std::string& keyText) {
    const size_t blocks = (text.size() + 2) / 16 + 1;
    const DWORD expectedLength = static_cast<DWORD>((blocks * 16 + 2) / 3 * 4);

    DWORD length = 0;
    FUZZ_CHECK(!aes.EncryptString(text.c_str(), nullptr, &length), "a size query must fail");
    FUZZ_CHECK(length == expectedLength, "%zu bytes: size query %u, expected %u", text.size(),
               length, expectedLength);

    std::vector<char> tooSmall(expectedLength - 1);
    length = static_cast<DWORD>(tooSmall.size());
    FUZZ_CHECK(!aes.EncryptString(text.c_str(), tooSmall.data(), &length),
               "a buffer one short must be refused");
    FUZZ_CHECK(length == expectedLength, "refused with length %u, expected %u", length,
               expectedLength);

    std::vector<char> buffer(expectedLength);
    length = expectedLength;
    FUZZ_CHECK(aes.EncryptString(text.c_str(), buffer.data(), &length), "encryption failed");
    FUZZ_CHECK(length == expectedLength, "wrote %u characters, expected %u", length,
               expectedLength);

    std::optional<std::string> cipher = DecodeBase64(std::string(buffer.data(), length));
    FUZZ_CHECK(cipher && cipher->size() == blocks * 16, "the output is no Base64 of %zu blocks",
               blocks);
    std::optional<std::string> plain = Decrypt(*cipher, keyText);
    FUZZ_CHECK(plain && plain->size() == text.size() + 2 && plain->substr(2) == text,
               "the reader does not get the %zu bytes back", text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string text = input.substr(0, zero);
    if (zero == std::string::npos) {
        static AESEncrypt helperCipher(kHelperKeyText); // made once, as the helper object's
        Check(helperCipher, text, kHelperKeyText);
    } else {
        std::string keyText = input.substr(zero + 1);
        keyText = keyText.substr(0, keyText.find('\0'));
        AESEncrypt cipher(keyText.c_str());
        Check(cipher, text, keyText);
    }
    return 0;
}
