/*
 * Recomputes the page-text key derivation and decryption by running the openssl command line on
 * temporary files, so tests can check the program against an independent reader. Filter feeds
 * bytes to a command and collects its output; DerivedKeyHex builds the key from two SHA-1 passes,
 * and DecryptPageText uses that key with a zero IV.
 */
#include "support/PageCipher.h"

#include "support/TempDir.h"

#include <cstdio>
#include <sys/wait.h>

namespace pinewick::test {

namespace {

// Runs a command line with the bytes as its standard input; its standard
// output, or nothing when it failed.
std::optional<std::string> Filter(const std::string& command, const std::string& input) {
    TempDir dir("pinewick-cipher");
    dir.write("in", input);
    // The input goes in through a temporary file and stderr is discarded, so only the command's
    // output is read.
    FILE* pipe = popen((command + " < '" + dir.file("in") + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    int status = pclose(pipe);
    // A command that failed or was killed gives nullopt, even if it wrote something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

} // namespace

std::string DerivedKeyHex(const std::string& keyText) {
    // The key text's SHA-1 is XORed into the first 20 bytes of a 64-byte block of 0x36 bytes, the
    // block is hashed again, and its first 16 bytes are the AES-128 key. Any failed openssl run
    // gives an empty string.
    std::string hash = Filter("openssl dgst -sha1 -binary", keyText).value_or("");
    if (hash.size() != 20)
        return {};
    std::string block(64, '\x36');
    for (int i = 0; i < 20; ++i)
        block[i] = static_cast<char>(block[i] ^ hash[i]);
    std::string derived = Filter("openssl dgst -sha1 -binary", block).value_or("");
    return derived.size() == 20 ? Hex(derived.substr(0, 16)) : std::string();
}

std::string DecryptPageText(const std::string& base64, const std::string& keyText) {
    std::string key = DerivedKeyHex(keyText);
    std::optional<std::string> plain =
        Filter("openssl enc -d -aes-128-cbc -K " + key + " -iv " + std::string(32, '0') + " -a -A",
               base64 + "\n");
    // An empty key, a failed decryption such as bad padding, or fewer than two bytes of plaintext
    // all give the marker.
    if (key.empty() || !plain || plain->size() < 2)
        return "(undecryptable)";
    return plain->substr(2);
}

} // namespace pinewick::test
