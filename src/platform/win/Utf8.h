// Conversions between the program's UTF-16 text and UTF-8 bytes.
#pragma once

#include "win/WinTypes.h"

#include <string>

std::string AfxToUtf8(LPCWSTR text);
std::u16string AfxUtf16FromUtf8(const std::string& bytes);
