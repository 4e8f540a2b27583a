// CURLEncode: percent-encoding of request values and decoding of answer
// text, through the code page in m_nCodePage (UTF-8 for every request).
#pragma once

#include "afx/String.h"
#include "win/WinTypes.h"

#include <string>

class CURLEncode {
public:
    CURLEncode() = default;
    virtual ~CURLEncode() = default;

    UINT m_nCodePage = CP_ACP;

    // True for bytes that must be written as %XX: the unsafe set, and every
    // byte below 0x21 or above 0x7A.
    bool NeedsEscape(BYTE byte) const;
    // Two upper-case hexadecimal digits.
    CString ByteToHex(BYTE byte) const;
    // "%" and the two digits.
    CString EscapeByte(BYTE byte) const;
    // Each byte copied or escaped; the result is ASCII.
    CString EscapeBytes(const std::string& bytes) const;
    // The text's bytes in m_nCodePage, escaped. A text whose bytes do not fit
    // the 256-byte encode buffer gives the empty text, never a truncated one;
    // exactly 256 bytes fit and are encoded whole.
    CString EncodeText(LPCWSTR text) const;
    // Zero-terminated bytes in m_nCodePage as UTF-16; the empty text when
    // the result does not fit the 256-unit decode buffer.
    CString DecodeText(const char* bytes) const;

    static constexpr int kEncodeBufferSize = 256;
    static constexpr int kDecodeBufferSize = 256;

private:
    static const std::string m_strUnsafe;
    static const char m_szHexDigits[17];
};
