// CryptoAPI on OpenSSL's libcrypto (EVP, RAND_bytes). Handles are pointers
// to records of this file; a handle of another kind is refused.
#include "win/TestSeams.h"
#include "win/WinCrypt.h"
#include "win/Windows.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The provider name that CryptEnumProvidersW reports and that CryptAcquireContextW accepts by name
// for the one default entry.
const char16_t kProviderName[] = u"Pinewick AES Cryptographic Provider";

// The providers CryptEnumProvidersW lists and CryptAcquireContextW matches against. By default
// there is one AES-type entry; the test functions at the end of the file replace or restore it.
struct Provider {
    std::vector<platform::test::CryptProvider> list{{kProviderName, PROV_RSA_AES}};
    DWORD acquireError = 0; // a test makes acquisition fail with it
};
// A function-local static, built on first use, so the list exists before any caller reaches it;
// ResetCrypt assigns a fresh Provider over it.
Provider& providers() {
    static Provider p;
    return p;
}

// The tag stored first in each record. handleOf compares it, so a handle of one kind passed where
// another is expected is refused. Each release or destroy function sets it to Kind{}, which is
// zero and matches none of the three.
enum class Kind : unsigned { Context = 0x43545854, Hash = 0x48415348, Key = 0x4B455920 };

struct Context {
    Kind kind = Kind::Context;
};

// One hash in progress. `md` takes data until the digest is finished; then `value` and `length`
// hold the result and no more data is accepted.
struct Hash {
    Kind kind = Kind::Hash;
    ALG_ID alg = 0;
    EVP_MD_CTX* md = nullptr;
    bool finished = false;
    unsigned char value[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
};

// `bytes` has room for 32 bytes of key, of which `length` (16, 24 or 32) are used. cipherOf picks
// the AES-CBC variant from that length.
struct Key {
    Kind kind = Kind::Key;
    ALG_ID alg = 0;
    unsigned char bytes[32] = {};
    int length = 0;
    EVP_CIPHER_CTX* cipher = nullptr; // between the blocks of one message
};

// Treats the integer handle as a record pointer and returns it only if it is non-null and its tag
// equals the expected kind. Otherwise it returns null, which each caller turns into an error.
template <typename T> T* handleOf(UINT_PTR handle, Kind kind) {
    auto* record = reinterpret_cast<T*>(handle);
    return record != nullptr && record->kind == kind ? record : nullptr;
}

// Only SHA-1 and MD5 are offered. Null for any other algorithm makes CryptCreateHash fail with
// NTE_BAD_ALGID.
const EVP_MD* digestOf(ALG_ID alg) {
    switch (alg) {
    case CALG_SHA1:
        return EVP_sha1();
    case CALG_MD5:
        return EVP_md5();
    default:
        return nullptr;
    }
}

// Key bytes per AES algorithm; 0 means the algorithm is not supported and CryptDeriveKey refuses
// it.
int keyLengthOf(ALG_ID alg) {
    switch (alg) {
    case CALG_AES_128:
        return 16;
    case CALG_AES_192:
        return 24;
    case CALG_AES_256:
        return 32;
    default:
        return 0;
    }
}

// Length 32, and any other length, gives AES-256; CryptDeriveKey only ever stores 16, 24 or 32.
const EVP_CIPHER* cipherOf(const Key& key) {
    switch (key.length) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    default:
        return EVP_aes_256_cbc();
    }
}

// Sets the thread's last error and returns FALSE, so each failing path is a single return.
BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Finishes the digest only once. Later calls reuse the stored value, so several keys can be
// derived from the same hash.
bool finishHash(Hash& hash) {
    if (!hash.finished) {
        if (EVP_DigestFinal_ex(hash.md, hash.value, &hash.length) != 1)
            return false;
        hash.finished = true;
    }
    return true;
}

} // namespace

// Enumerates by index; an index past the end gives ERROR_NO_MORE_ITEMS. A null name only reports
// the size needed in bytes, terminator included: a 5-character name needs (5 + 1) * 2 = 12.
BOOL CryptEnumProvidersW(DWORD index, DWORD*, DWORD, DWORD* provType, LPWSTR name,
                         DWORD* nameBytes) {
    if (nameBytes == nullptr || provType == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    const auto& list = providers().list;
    if (index >= list.size())
        return fail(ERROR_NO_MORE_ITEMS);
    const auto& entry = list[index];
    DWORD needed = static_cast<DWORD>((entry.name.size() + 1) * sizeof(WCHAR));
    *provType = entry.type;
    if (name == nullptr) {
        *nameBytes = needed;
        return TRUE;
    }
    // A caller whose buffer is too small still learns the needed size through nameBytes.
    if (*nameBytes < needed) {
        *nameBytes = needed;
        return fail(ERROR_MORE_DATA);
    }
    std::memcpy(name, entry.name.c_str(), needed);
    *nameBytes = needed;
    return TRUE;
}

BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR, LPCWSTR provider, DWORD provType, DWORD) {
    if (prov == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *prov = 0;
    bool known = false;
    // A null or empty provider name matches any entry of the requested type.
    for (const auto& entry : providers().list)
        if (entry.type == provType &&
            (provider == nullptr || *provider == 0 || entry.name == provider))
            known = true;
    // An entry of another type is refused even if it is listed: only PROV_RSA_AES can be acquired.
    if (!known || provType != PROV_RSA_AES)
        return fail(NTE_PROV_TYPE_NOT_DEF);
    // The test-set error is checked only after the type has passed.
    if (providers().acquireError != 0)
        return fail(providers().acquireError);
    *prov = reinterpret_cast<HCRYPTPROV>(new Context);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD) {
    Context* context = handleOf<Context>(prov, Kind::Context);
    if (context == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    context->kind = Kind{};
    delete context;
    return TRUE;
}

// Keyed hashes are not offered: a nonzero key is refused together with unknown algorithms.
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY key, DWORD, HCRYPTHASH* hash) {
    if (hash == nullptr || handleOf<Context>(prov, Kind::Context) == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    const EVP_MD* digest = digestOf(alg);
    if (digest == nullptr || key != 0)
        return fail(NTE_BAD_ALGID);
    auto* record = new Hash;
    record->alg = alg;
    record->md = EVP_MD_CTX_new();
    // On failure, everything allocated so far is freed before returning.
    if (record->md == nullptr || EVP_DigestInit_ex(record->md, digest, nullptr) != 1) {
        EVP_MD_CTX_free(record->md);
        delete record;
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *hash = reinterpret_cast<HCRYPTHASH>(record);
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD) {
    Hash* record = handleOf<Hash>(hash, Kind::Hash);
    if (record == nullptr || (data == nullptr && length != 0))
        return fail(ERROR_INVALID_PARAMETER);
    // Once a key has been derived from it (finishHash), the hash takes no more data.
    if (record->finished)
        return fail(NTE_BAD_HASH_STATE);
    return EVP_DigestUpdate(record->md, data, length) == 1 ? TRUE : fail(NTE_BAD_DATA);
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
    Hash* record = handleOf<Hash>(hash, Kind::Hash);
    if (record == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    EVP_MD_CTX_free(record->md);
    record->kind = Kind{};
    delete record;
    return TRUE;
}

// Finishes the hash if needed, then derives the key from its value with the two padded blocks
// below. The hash stays valid for further derivations.
BOOL CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH baseData, DWORD, HCRYPTKEY* key) {
    Hash* hash = handleOf<Hash>(baseData, Kind::Hash);
    if (key == nullptr || hash == nullptr || handleOf<Context>(prov, Kind::Context) == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    int length = keyLengthOf(alg);
    if (length == 0)
        return fail(NTE_BAD_ALGID);
    if (!finishHash(*hash))
        return fail(NTE_BAD_HASH_STATE);
    auto* record = new Key;
    record->alg = alg;
    record->length = length;
    // The two padded blocks, hashed, give the key material.
    unsigned char material[2 * EVP_MAX_MD_SIZE];
    unsigned int produced = 0;
    // Each pass XORs the hash value into 64 bytes of the pad and hashes the block with the hash's
    // own algorithm. With SHA-1 each pass gives 20 bytes, 40 in all; with MD5 it gives 16 each, 32
    // in all. The key takes the first 16, 24 or 32 of them.
    for (unsigned char pad : {0x36, 0x5C}) {
        unsigned char block[64];
        std::memset(block, pad, sizeof block);
        for (unsigned int i = 0; i < hash->length && i < sizeof block; ++i)
            block[i] ^= hash->value[i];
        unsigned int n = 0;
        EVP_Digest(block, sizeof block, material + produced, &n, digestOf(hash->alg), nullptr);
        produced += n;
    }
    std::memcpy(record->bytes, material, static_cast<size_t>(length));
    *key = reinterpret_cast<HCRYPTKEY>(record);
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
    Key* record = handleOf<Key>(key, Kind::Key);
    if (record == nullptr)
        return fail(ERROR_INVALID_HANDLE);
    EVP_CIPHER_CTX_free(record->cipher);
    // The key bytes are wiped before the memory is freed.
    OPENSSL_cleanse(record->bytes, sizeof record->bytes);
    record->kind = Kind{};
    delete record;
    return TRUE;
}

// Encrypts in place with AES-CBC, adding padding on the final call. A null data pointer only
// reports the size needed.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength) {
    Key* record = handleOf<Key>(key, Kind::Key);
    if (record == nullptr || dataLength == nullptr || hash != 0)
        return fail(ERROR_INVALID_PARAMETER);
    const DWORD block = 16;
    DWORD length = *dataLength;
    // Every call before the final one must bring whole 16-byte blocks, so no bytes wait between
    // calls.
    if (!final && length % block != 0)
        return fail(NTE_BAD_DATA);
    // The final call always adds padding: 20 bytes need 32, and 32 bytes need 48, a whole block of
    // padding.
    DWORD needed = final ? (length / block + 1) * block : length;
    if (data == nullptr) {
        *dataLength = needed;
        return TRUE;
    }
    if (bufferLength < needed) {
        *dataLength = needed;
        return fail(ERROR_MORE_DATA);
    }
    // The cipher context is created on the first block of a message, with a zero IV. It is kept
    // across non-final calls so that CBC chaining continues from one call into the next.
    if (record->cipher == nullptr) {
        static const unsigned char zeroIv[16] = {};
        record->cipher = EVP_CIPHER_CTX_new();
        if (record->cipher == nullptr || EVP_EncryptInit_ex(record->cipher, cipherOf(*record),
                                                            nullptr, record->bytes, zeroIv) != 1)
            return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // One block more than needed, since EVP_EncryptUpdate may write up to a block beyond its
    // input.
    std::vector<unsigned char> out(needed + block);
    int written = 0, tail = 0;
    bool ok = EVP_EncryptUpdate(record->cipher, out.data(), &written, data,
                                static_cast<int>(length)) == 1;
    if (ok && final)
        ok = EVP_EncryptFinal_ex(record->cipher, out.data() + written, &tail) == 1;
    if (final || !ok) { // the next message starts afresh
        EVP_CIPHER_CTX_free(record->cipher);
        record->cipher = nullptr;
    }
    if (!ok)
        return fail(NTE_BAD_DATA);
    // The output is copied back over the caller's input, and the scratch buffer is wiped
    // afterwards.
    std::memcpy(data, out.data(), static_cast<size_t>(written + tail));
    OPENSSL_cleanse(out.data(), out.size());
    *dataLength = static_cast<DWORD>(written + tail);
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV prov, DWORD length, BYTE* buffer) {
    if (handleOf<Context>(prov, Kind::Context) == nullptr || (buffer == nullptr && length != 0))
        return fail(ERROR_INVALID_PARAMETER);
    // A zero length succeeds without asking OpenSSL for any bytes.
    return length == 0 || RAND_bytes(buffer, static_cast<int>(length)) == 1 ? TRUE
                                                                            : fail(NTE_BAD_UID);
}

// The heap handle is the address of a static; HeapAlloc and HeapFree refuse any other handle.
HANDLE GetProcessHeap() {
    static int heap;
    return &heap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes) {
    if (heap != GetProcessHeap())
        return nullptr;
    // A request for zero bytes still allocates one, so it does not return null merely because
    // nothing was asked for.
    return (flags & HEAP_ZERO_MEMORY) ? std::calloc(bytes ? bytes : 1, 1)
                                      : std::malloc(bytes ? bytes : 1);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != GetProcessHeap())
        return FALSE;
    std::free(memory);
    return TRUE;
}

namespace platform::test {

// Replaces the providers that are listed and accepted.
void SetCryptProviders(std::vector<CryptProvider> list) { providers().list = std::move(list); }

void SetCryptAcquireError(DWORD error) { providers().acquireError = error; }

// Restores the single default provider and clears the acquisition error.
void ResetCrypt() { providers() = Provider(); }

} // namespace platform::test
