// CryptoAPI as the program uses it: one provider of type PROV_RSA_AES, SHA-1
// hashes, AES keys derived from a hash, AES encryption in CBC mode with
// PKCS#5 padding, and random bytes; built on OpenSSL's libcrypto.
#pragma once

#include "win/WinTypes.h"

typedef UINT_PTR HCRYPTPROV;
typedef UINT_PTR HCRYPTHASH;
typedef UINT_PTR HCRYPTKEY;
typedef unsigned int ALG_ID;

#define PROV_RSA_FULL 1
#define PROV_RSA_AES 24
#define CALG_MD5 0x00008003
#define CALG_SHA1 0x00008004
#define CALG_AES_128 0x0000660E
#define CALG_AES_192 0x0000660F
#define CALG_AES_256 0x00006610
#define CRYPT_EXPORTABLE 0x00000001
#define CRYPT_VERIFYCONTEXT 0xF0000000

#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define NTE_BAD_DATA static_cast<DWORD>(0x80090005)
#define NTE_BAD_LEN static_cast<DWORD>(0x80090004)
#define NTE_BAD_ALGID static_cast<DWORD>(0x80090008)
#define NTE_BAD_HASH_STATE static_cast<DWORD>(0x8009000C)
#define NTE_KEYSET_NOT_DEF static_cast<DWORD>(0x80090019)
#define NTE_PROV_TYPE_NOT_DEF static_cast<DWORD>(0x80090017)
#define NTE_BAD_UID static_cast<DWORD>(0x80090001)

// The providers of this platform, by index; the name's size is in bytes,
// terminator included. Fails with ERROR_NO_MORE_ITEMS past the last one.
BOOL CryptEnumProvidersW(DWORD index, DWORD* reserved, DWORD flags, DWORD* provType, LPWSTR name,
                         DWORD* nameBytes);
// A context of the named provider (or the default one of the type).
BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);
// An AES key from a hash, by the documented rule: for AES from SHA-1 or MD5,
// the first key bytes of H(0x36 block ^ hash) then H(0x5C block ^ hash);
// otherwise the first key bytes of the hash.
BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key);
BOOL CryptDestroyKey(HCRYPTKEY key);
// Encrypts in place: CBC with a zero initialisation vector at the start and
// after every final block, PKCS#5 padding on the final block. With no data
// it gives the size the data would need.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength, DWORD bufferLength);
BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer);

// The process heap.
#define HEAP_ZERO_MEMORY 0x00000008
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
