// Encryption of short texts for the programs the helper object serves:
// AES-128 under a key derived by SHA-1 from a shared key text, two random
// bytes before the text, the cipher text in Base64 on one line. The reader
// decodes the Base64, decrypts AES-128-CBC with the same key and a zero
// initialisation vector, removes the PKCS#5 padding and drops two bytes.
#pragma once

#include "win/Windows.h"

class AESEncrypt {
public:
    // The key text's bytes up to its end (none when null). Never fails
    // outward: a key that cannot be made leaves EncryptString to plain
    // Base64, and writes a debug message.
    explicit AESEncrypt(const char* lpszKey);
    virtual ~AESEncrypt();
    AESEncrypt(const AESEncrypt&) = delete;
    AESEncrypt& operator=(const AESEncrypt&) = delete;

    // Encrypts the text's bytes up to its end. pszOut receives the Base64
    // characters without a terminator; *pdwLength holds the capacity on
    // entry and the characters written on success, or the characters needed
    // when pszOut is null or too small (the result is then FALSE).
    BOOL EncryptString(const char* lpszText, char* pszOut, DWORD* pdwLength);

private:
    struct Handles {
        HCRYPTPROV hProv;
        HCRYPTHASH hHash;
        HCRYPTKEY hKey;
    };
    Handles* m_pHandles;
};
