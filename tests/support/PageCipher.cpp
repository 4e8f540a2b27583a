#include "support/PageCipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace pinewick::test {

namespace {
std::string Base64Decode(const std::string& text) {
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0)
        return {};
    size_t padding = text.size() >= 2 ? (text.end()[-1] == '=') + (text.end()[-2] == '=') : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

} // namespace

std::string DecryptPageText(const std::string& base64, const std::string& keyText) {
    unsigned char hash[20], derived[20];
    EVP_Digest(keyText.data(), keyText.size(), hash, nullptr, EVP_sha1(), nullptr);
    unsigned char block[64];
    std::fill(std::begin(block), std::end(block), 0x36);
    for (int i = 0; i < 20; ++i)
        block[i] ^= hash[i];
    EVP_Digest(block, sizeof block, derived, nullptr, EVP_sha1(), nullptr);
    std::string cipher = Base64Decode(base64);
    std::vector<unsigned char> plain(cipher.size() + 16);
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, tail = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, derived, iv) == 1 &&
              EVP_DecryptUpdate(ctx, plain.data(), &n,
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || n + tail < 2)
        return "(undecryptable)";
    return std::string(reinterpret_cast<char*>(plain.data()) + 2,
                       static_cast<size_t>(n + tail - 2));
}

} // namespace pinewick::test
