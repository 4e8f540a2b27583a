/*
 * Implements CURLEncode. EncodeText converts text to bytes in m_nCodePage and hands them to
 * EscapeBytes, which keeps safe bytes and writes the others through EscapeByte and ByteToHex.
 * DecodeText turns answer bytes back into UTF-16.
 */
#include "protocol/URLEncode.h"

#include "win/Windows.h"

#include <cstring>

const std::string CURLEncode::m_strUnsafe = "\"<>%\\^[]`+$,@:;/!#?=&";
const char CURLEncode::m_szHexDigits[17] = "0123456789ABCDEF";

bool CURLEncode::NeedsEscape(BYTE byte) const {
    // Space, control bytes and every byte above 'z' are escaped; these include { | } ~ and all
    // non-ASCII UTF-8 bytes. For example, "é" is C3 A9 in UTF-8 and gives "%C3%A9".
    return byte < 0x21 || byte > 0x7A ||
           m_strUnsafe.find(static_cast<char>(byte)) != std::string::npos;
}

CString CURLEncode::ByteToHex(BYTE byte) const {
    WCHAR hex[3] = {static_cast<WCHAR>(m_szHexDigits[byte >> 4]),
                    static_cast<WCHAR>(m_szHexDigits[byte & 0x0F]), 0};
    return CString(hex);
}

CString CURLEncode::EscapeByte(BYTE byte) const { return CString(u"%") + ByteToHex(byte); }

CString CURLEncode::EscapeBytes(const std::string& bytes) const {
    CString result;
    for (char c : bytes) {
        BYTE byte = static_cast<BYTE>(c);
        if (NeedsEscape(byte))
            result += EscapeByte(byte);
        else
            result += static_cast<WCHAR>(byte);
    }
    return result;
}

CString CURLEncode::EncodeText(LPCWSTR text) const {
    char buffer[kEncodeBufferSize];
    int length = WideCharToMultiByte(m_nCodePage, 0, text, lstrlenW(text), buffer,
                                     kEncodeBufferSize, nullptr, nullptr);
    if (length <= 0)
        return CString();
    // The count comes from the conversion, so a full buffer needs no terminator.
    std::string bytes(buffer, static_cast<size_t>(length));
    // Any bytes after a zero byte are dropped before escaping.
    return EscapeBytes(bytes.substr(0, bytes.find('\0')));
}

CString CURLEncode::DecodeText(const char* bytes) const {
    if (bytes == nullptr || *bytes == 0)
        return CString();
    WCHAR buffer[kDecodeBufferSize];
    int length = MultiByteToWideChar(m_nCodePage, 0, bytes, static_cast<int>(std::strlen(bytes)),
                                     buffer, kDecodeBufferSize);
    if (length <= 0)
        return CString();
    // The converted text has no terminator, so the length is passed.
    return CString(buffer, length);
}
