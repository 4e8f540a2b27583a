// Text codecs the demo server needs: form decoding, Base64, HTML and JSON escaping.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace demo {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The value of a hexadecimal digit, or -1 for any other character.
int HexValue(char c);

// Decodes %XX escapes (and '+' as a space, as form data does). A '%' that is not
// followed by two hexadecimal digits is kept as it is, the way lenient servers do.
std::string PercentDecode(std::string_view text, bool plusIsSpace = true);

// Escapes every byte except A-Z a-z 0-9 and - . _ ~ so the result is safe in a query.
std::string PercentEncode(std::string_view bytes);

// Splits "a=1&b=2" into decoded name/value pairs; empty pieces are skipped.
FormFields ParseForm(std::string_view text);

// The first value of a field, or nullptr when the field is absent.
const std::string* FindField(const FormFields& fields, std::string_view name);

// Standard Base64 (A-Z a-z 0-9 + /, '=' padding optional). False on any other character
// or an impossible length; out is then empty.
bool Base64Decode(std::string_view text, std::string& out);

std::string HtmlEscape(std::string_view text);

// The local time of day, "HH:MM:SS", for the log and the message list.
std::string ClockText();

bool IsValidUtf8(std::string_view text);

// A JSON string literal. Valid UTF-8 passes unchanged; a byte that is not part of valid
// UTF-8 is written \u00XX (XX >= 80), so the record stays one line and loses nothing.
std::string JsonString(std::string_view bytes);

} // namespace demo
