// Small helpers shared by the protocol tests.
#pragma once

#include "afx/String.h"

#include <string>

namespace pinewick::test {

inline std::string Utf8(const CString& text) { return AfxToUtf8(text); }

// Standard Base64 decoding (strict: only the alphabet and "=" padding);
// false for anything else.
bool DecodeBase64(const std::string& text, std::string& bytes);

// Undoes one pass of percent-encoding; false for a malformed escape.
bool PercentDecode(const std::string& text, std::string& bytes);

} // namespace pinewick::test
