#include "bridge/AESEncrypt.h"

#include "afx/String.h"
#include "protocol/Base64.h"

#include <cstring>

namespace {

const int kMessageSize = 256;
const int kRandomPrefix = 2;

void DebugMessage(LPCWSTR lpszFormat, DWORD dwValue) {
    CString strText;
    strText.Format(lpszFormat, static_cast<unsigned>(dwValue));
    WCHAR szMessage[kMessageSize];
    lstrcpynW(szMessage, strText, kMessageSize);
    OutputDebugStringW(szMessage);
}

// Writes the Base64 of the bytes when it fits; the length becomes the
// characters written, or the characters needed.
BOOL WriteBase64(const BYTE* pData, size_t nCount, char* pszOut, DWORD* pdwLength) {
    DWORD dwNeeded = static_cast<DWORD>(Base64EncodedLength(nCount));
    if (pszOut == nullptr || *pdwLength < dwNeeded) {
        *pdwLength = dwNeeded;
        return FALSE;
    }
    Base64Encode(pData, nCount, pszOut);
    *pdwLength = dwNeeded;
    return TRUE;
}

} // namespace

AESEncrypt::AESEncrypt(const char* lpszKey) : m_pHandles(nullptr) {
    WCHAR szProvider[256] = {};
    for (DWORD dwIndex = 0;; ++dwIndex) {
        DWORD dwType = 0, cbName = sizeof(szProvider);
        if (dwIndex > 0)
            std::memset(szProvider, 0, sizeof(szProvider));
        if (!CryptEnumProvidersW(dwIndex, nullptr, 0, &dwType, szProvider, &cbName)) {
            szProvider[0] = 0;
            break;
        }
        if (dwType == PROV_RSA_AES)
            break;
    }

    HCRYPTPROV hProv = 0;
    HCRYPTHASH hHash = 0;
    HCRYPTKEY hKey = 0;
    DWORD cbKey = lpszKey != nullptr ? static_cast<DWORD>(std::strlen(lpszKey)) : 0;
    if (!CryptAcquireContextW(&hProv, nullptr, szProvider, PROV_RSA_AES, 0)) {
        hProv = 0;
        DebugMessage(u"CryptAcquireContext failed. 0x%08X", GetLastError());
    } else if (!CryptCreateHash(hProv, CALG_SHA1, 0, 0, &hHash)) {
        hHash = 0;
        DebugMessage(u"CryptCreateHash failed. 0x%08X", GetLastError());
    } else if (!CryptHashData(hHash, reinterpret_cast<const BYTE*>(lpszKey), cbKey, 0)) {
        DebugMessage(u"CryptHashData failed. 0x%08X", GetLastError());
    } else if (!CryptDeriveKey(hProv, CALG_AES_128, hHash, CRYPT_EXPORTABLE, &hKey)) {
        hKey = 0;
        DebugMessage(u"CryptDeriveKey failed. 0x%08X", GetLastError());
    }

    auto* pHandles =
        static_cast<Handles*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Handles)));
    if (pHandles == nullptr) {
        // Nothing can hold the handles: give them back now.
        if (hKey != 0)
            CryptDestroyKey(hKey);
        if (hHash != 0)
            CryptDestroyHash(hHash);
        if (hProv != 0)
            CryptReleaseContext(hProv, 0);
        return;
    }
    pHandles->hProv = hProv;
    pHandles->hHash = hHash;
    pHandles->hKey = hKey;
    m_pHandles = pHandles;
}

AESEncrypt::~AESEncrypt() {
    if (m_pHandles == nullptr)
        return;
    if (m_pHandles->hKey != 0) {
        CryptDestroyKey(m_pHandles->hKey);
        m_pHandles->hKey = 0;
    }
    if (m_pHandles->hHash != 0) {
        CryptDestroyHash(m_pHandles->hHash);
        m_pHandles->hHash = 0;
    }
    if (m_pHandles->hProv != 0) {
        CryptReleaseContext(m_pHandles->hProv, 0);
        m_pHandles->hProv = 0;
    }
    HeapFree(GetProcessHeap(), 0, m_pHandles);
    m_pHandles = nullptr;
}

BOOL AESEncrypt::EncryptString(const char* lpszText, char* pszOut, DWORD* pdwLength) {
    if (m_pHandles == nullptr || lpszText == nullptr || pdwLength == nullptr)
        return FALSE;
    size_t nText = std::strlen(lpszText);

    if (m_pHandles->hKey == 0) {
        CString strText;
        strText.Format(u"OA: %S. invalid key", "AESEncrypt::EncryptString");
        WCHAR szMessage[kMessageSize];
        lstrcpynW(szMessage, strText, kMessageSize);
        OutputDebugStringW(szMessage);
        return WriteBase64(reinterpret_cast<const BYTE*>(lpszText), nText, pszOut, pdwLength);
    }
    // Longer texts than a block of memory can take are refused rather than
    // wrapped around.
    if (nText > 0x7FFFFF00u - kRandomPrefix)
        return FALSE;

    DWORD cbData = static_cast<DWORD>(nText + kRandomPrefix);
    DWORD cbCipher = cbData;
    if (!CryptEncrypt(m_pHandles->hKey, 0, TRUE, 0, nullptr, &cbCipher, 0))
        return FALSE;
    auto* pBlock = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, cbCipher));
    if (pBlock == nullptr)
        return FALSE;
    CryptGenRandom(m_pHandles->hProv, kRandomPrefix, pBlock);
    std::memcpy(pBlock + kRandomPrefix, lpszText, nText);

    DWORD cbDone = cbData;
    if (!CryptEncrypt(m_pHandles->hKey, 0, TRUE, 0, pBlock, &cbDone, cbCipher)) {
        HeapFree(GetProcessHeap(), 0, pBlock);
        return FALSE;
    }
    BOOL bResult = WriteBase64(pBlock, cbDone, pszOut, pdwLength);
    HeapFree(GetProcessHeap(), 0, pBlock);
    return bResult;
}
