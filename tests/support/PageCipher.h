// The reader's side of the string encryption for web pages, written from its
// documented rules (SHA-1 of the key text, the padded-block derivation,
// AES-128-CBC with a zero initialisation vector, PKCS#5, two bytes dropped)
// with OpenSSL's command line, independently of the program's code.
#pragma once

#include <string>

namespace pinewick::test {

// The AES key derived from the key text, in lower-case hexadecimal.
std::string DerivedKeyHex(const std::string& keyText);
// The text, or "(undecryptable)".
std::string DecryptPageText(const std::string& base64, const std::string& keyText);

} // namespace pinewick::test
