// The reader's side of the string encryption for web pages, written from its
// documented rules (SHA-1 of the key text, the padded-block derivation,
// AES-128-CBC with a zero initialisation vector, PKCS#5, two bytes dropped),
// independently of the program's code.
#pragma once

#include <string>

namespace pinewick::test {

// The text, or "(undecryptable)".
std::string DecryptPageText(const std::string& base64, const std::string& keyText);

} // namespace pinewick::test
