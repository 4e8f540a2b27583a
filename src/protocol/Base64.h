// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, one line without
// breaks), the one encoder of the program: the login's wrapped password and
// the string encryption both use it.
#pragma once

#include "win/WinTypes.h"

#include <cstddef>
#include <string>

// Characters needed for count bytes: 4 × ⌈count / 3⌉.
size_t Base64EncodedLength(size_t count);
// Writes exactly Base64EncodedLength(count) characters to out, no terminator.
void Base64Encode(const BYTE* data, size_t count, char* out);
std::string Base64Encode(const BYTE* data, size_t count);
std::string Base64Encode(const std::string& bytes);
