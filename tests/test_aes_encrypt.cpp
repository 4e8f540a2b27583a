// The string encryption for web pages: its output is read by another
// program, so each encryption is decrypted here independently (SHA-1 key
// hashing, the padded-block derivation, AES-128-CBC with a zero
// initialisation vector, PKCS#5, two random bytes first); then the lengths,
// the length query, and the fallback to plain Base64 without a key.
#include "bridge/AESEncrypt.h"
#include "protocol/Base64.h"
#include "support/PageCipher.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pinewick::test;

namespace {

const char kKey[] = "shared key text";

std::string Encrypt(AESEncrypt& aes, const std::string& text) {
    DWORD length = 0;
    EXPECT_FALSE(aes.EncryptString(text.c_str(), nullptr, &length));
    std::string out(length, '\0');
    EXPECT_TRUE(aes.EncryptString(text.c_str(), out.data(), &length));
    out.resize(length);
    return out;
}

class AESEncryptTest : public ::testing::Test {
protected:
    void SetUp() override { platform::test::ClearDebugMessages(); }
    void TearDown() override { platform::test::ResetCrypt(); }
};

TEST_F(AESEncryptTest, EachTextDecryptsWithTheDocumentedKeyAndHasItsLength) {
    struct Case {
        std::string text;
        size_t characters;
    };
    const std::vector<Case> cases = {
        {"", 24},                   // the two random bytes alone: one block
        {"1234567890123", 24},      // 13 + 2 bytes: still one block
        {"12345678901234", 44},     // 14 + 2 fill a block: a whole padding block follows
        {std::string(30, 'x'), 64}, // 32 bytes: three blocks
        {"/login/corvane_sso_login.jsp?DSESSIONID=abc&amp;", 88},
        {"协同松鸣", 24}, // 12 bytes of UTF-8
    };
    AESEncrypt aes(kKey);
    for (const Case& c : cases) {
        std::string out = Encrypt(aes, c.text);
        EXPECT_EQ(out.size(), c.characters) << c.text;
        EXPECT_EQ(DecryptPageText(out, kKey), c.text);
        EXPECT_NE(DecryptPageText(out, "another key"), c.text) << c.text;
    }
    EXPECT_TRUE(platform::test::DebugMessages().empty());
}

TEST_F(AESEncryptTest, TheHelpersKeyTextDerivesTheKnownKey) {
    // SHA-1 of the key text, the 0x36 block, SHA-1 again, the first 16 bytes.
    EXPECT_EQ(DerivedKeyHex("Qw7rTz2LpX9vKm4Hs8Nd"), "5af5a0a23f5bc2809ea3b3b9c1ffb0ff");
    AESEncrypt aes("Qw7rTz2LpX9vKm4Hs8Nd");
    EXPECT_EQ(DecryptPageText(Encrypt(aes, "/login/x?DSESSIONID=1"), "Qw7rTz2LpX9vKm4Hs8Nd"),
              "/login/x?DSESSIONID=1");
}

TEST_F(AESEncryptTest, EqualTextsEncryptDifferentlyAndNeverBreakLines) {
    AESEncrypt aes(kKey);
    std::string text(500, 'a');
    std::string first = Encrypt(aes, text), second = Encrypt(aes, text);
    EXPECT_NE(first, second);
    EXPECT_EQ(DecryptPageText(first, kKey), text);
    EXPECT_EQ(DecryptPageText(second, kKey), text);
    EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
}

TEST_F(AESEncryptTest, TheLengthQueryAndTooSmallBuffers) {
    AESEncrypt aes(kKey);
    DWORD length = 0;
    EXPECT_FALSE(aes.EncryptString("abc", nullptr, &length));
    EXPECT_EQ(length, 24u);
    char small[23];
    length = sizeof small;
    EXPECT_FALSE(aes.EncryptString("abc", small, &length));
    EXPECT_EQ(length, 24u) << "the characters needed";
    char exact[24];
    length = sizeof exact;
    EXPECT_TRUE(aes.EncryptString("abc", exact, &length));
    EXPECT_EQ(DecryptPageText(std::string(exact, length), kKey), "abc");

    length = 77;
    EXPECT_FALSE(aes.EncryptString(nullptr, exact, &length));
    EXPECT_EQ(length, 77u) << "untouched";
    EXPECT_FALSE(aes.EncryptString("abc", exact, nullptr));
}

TEST_F(AESEncryptTest, WithoutAKeyTheTextGoesOutAsPlainBase64WithADebugMessage) {
    struct Case {
        const char* name;
        std::vector<platform::test::CryptProvider> providers;
        DWORD acquireError;
        std::u16string constructionMessage;
    };
    const std::vector<Case> cases = {
        {"no provider", {}, 0, u"CryptAcquireContext failed. 0x80090017"},
        {"other types only", {{u"Signatures", 1}}, 0, u"CryptAcquireContext failed. 0x80090017"},
        {"no key container",
         {{u"AES", PROV_RSA_AES}},
         0x80090019,
         u"CryptAcquireContext failed. 0x80090019"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::test::SetCryptProviders(c.providers);
        platform::test::SetCryptAcquireError(c.acquireError);
        platform::test::ClearDebugMessages();
        AESEncrypt aes(kKey);
        std::string out = Encrypt(aes, "DSESSIONID=abc");
        EXPECT_EQ(out, Base64Encode(std::string("DSESSIONID=abc")));
        // The construction's message, then one for the length query and one
        // for the real call.
        EXPECT_EQ(platform::test::DebugMessages(),
                  (std::vector<std::u16string>{c.constructionMessage,
                                               u"OA: AESEncrypt::EncryptString. invalid key",
                                               u"OA: AESEncrypt::EncryptString. invalid key"}));
        platform::test::ResetCrypt();
    }
}

TEST_F(AESEncryptTest, ANullKeyTextIsTheEmptyKey) {
    AESEncrypt aes(nullptr);
    EXPECT_EQ(DecryptPageText(Encrypt(aes, "text"), ""), "text");
}

} // namespace

// The README's description of the cipher, for writers of decrypters, holds:
// its key text derives its key, and its test vector decrypts to its path.
TEST_F(AESEncryptTest, TheReadmesTestVectorHolds) {
    const std::string readme = ReadBytes(std::string(PINEWICK_SOURCE_DIR) + "/README.md");
    const std::string keyText = "Qw7rTz2LpX9vKm4Hs8Nd";
    const std::string key = "5af5a0a23f5bc2809ea3b3b9c1ffb0ff";
    const std::string path = "/login/corvane_sso_login.jsp?DSESSIONID=abc123";
    const std::string cipher =
        "MlJTkJdQM0rm1pS6+ZSKivLPecmYb7jBLxLgp4gfDPjTETqgRwnPE5DuK1Eq0AVKVWDwN4Sa6jGeVm7rIhcP2g==";
    for (const std::string& text : {keyText, key, path, cipher})
        EXPECT_NE(readme.find(text), std::string::npos) << text;
    EXPECT_EQ(DerivedKeyHex(keyText), key);
    EXPECT_EQ(DecryptPageText(cipher, keyText), path);
    AESEncrypt aes(keyText.c_str());
    EXPECT_EQ(DecryptPageText(Encrypt(aes, path), keyText), path);
}
