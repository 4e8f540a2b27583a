/*
 * Checks CCrypt's scrambler. Encrypt turns each character into two capital letters for one byte,
 * built from the character's low byte and the current key, and then advances the key from that
 * byte. Decrypt reads the letter pairs back with the same key. The tests pin the letter form,
 * fixed vectors with kPasswordKey, agreement with a separately written recurrence, round trips,
 * the loss of high bytes, odd or foreign input and empty text.
 */
#include "config/Crypt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The scrambler written another way: 32-bit arithmetic, the multiplier taken
// as its residue (-43357 = 22179 modulo 65536) and an explicit mask.
std::u16string ReferenceEncrypt(const std::u16string& text, uint32_t key) {
    std::u16string out;
    for (char16_t c : text) {
        // Only the low byte survives the mask: the character's high byte is dropped, and the key's
        // high byte is XORed in.
        uint32_t b = (c ^ (key >> 8)) & 0xFF;
        // The next key is computed from the output byte b, which Decrypt can read back from the
        // letters, so both directions advance the key alike.
        key = (95154 + (b + key) * 22179) & 0xFFFF;
        // The letters are b / 26 and b % 26. b = 27 gives 1 and 1, "BB"; b = 255 gives 9 and 21,
        // "JV".
        out += static_cast<char16_t>('A' + b / 26);
        out += static_cast<char16_t>('A' + b % 26);
    }
    return out;
}

std::u16string Str(const CString& s) { return s.str(); }

const CCrypt crypt;

TEST(Crypt, LetterFormOfOneByte) {
    // A key below 0x100 XORs the first character with 0, showing the bare
    // letter form of the byte.
    struct Case {
        char16_t byte;
        const char16_t* letters;
    } cases[] = {{0, u"AA"}, {27, u"BB"}, {255, u"JV"}, {u'a', u"DT"}};
    // With a key below 0x100 the XOR term is 0. 'a' is 97 = 3 × 26 + 19, hence "DT".
    for (const Case& c : cases)
        EXPECT_EQ(Str(crypt.Encrypt(CString(c.byte), 0x00FF)), c.letters) << int(c.byte);
}

TEST(Crypt, EveryByteEncodesAsTwoCapitalsWithTheFirstInAtoJ) {
    for (int b = 0; b < 256; ++b) {
        std::u16string letters = Str(crypt.Encrypt(CString(static_cast<char16_t>(b)), 0x00FF));
        ASSERT_EQ(letters.size(), 2u);
        // 255 / 26 is 9, so the first letter never goes past J.
        EXPECT_TRUE(letters[0] >= u'A' && letters[0] <= u'J') << b;
        EXPECT_TRUE(letters[1] >= u'A' && letters[1] <= u'Z') << b;
        EXPECT_EQ((letters[0] - u'A') * 26 + (letters[1] - u'A'), b);
    }
}

TEST(Crypt, FixedVectorsWithThePasswordKey) {
    EXPECT_EQ(CCrypt::kPasswordKey, 0x01C9);
    // Worked out apart from the program.
    EXPECT_EQ(Str(crypt.Encrypt(u"Pa55w0rd!", CCrypt::kPasswordKey)), u"DDIXGSFACOFMGCDFAW");
    EXPECT_EQ(Str(crypt.Encrypt(u"secret", CCrypt::kPasswordKey)), u"EKIEJHAYGFGF");
    EXPECT_EQ(Str(crypt.Decrypt(u"EKIEJHAYGFGF", CCrypt::kPasswordKey)), u"secret");
}

TEST(Crypt, MatchesAnIndependentComputationOfTheRecurrence) {
    const std::u16string texts[] = {u"a", u"password", u"Zz09~!@#$%^&*()", u"\u00e9\u00ff\u0001",
                                    std::u16string(200, u'x')};
    // Keys 0 and 0xFFFF are the extremes, and the 200-character text runs the recurrence over many
    // steps.
    const WORD keys[] = {CCrypt::kPasswordKey, 0, 0xFFFF, 0x8000, 0x1234};
    for (const auto& text : texts)
        for (WORD key : keys)
            EXPECT_EQ(Str(crypt.Encrypt(text, key)), ReferenceEncrypt(text, key))
                << "key " << key << " length " << text.size();
}

TEST(Crypt, RoundTripOfAsciiAndLatin1) {
    std::u16string all;
    for (char16_t c = 1; c < 256; ++c)
        all += c;
    const std::u16string texts[] = {u"secret", u"P@ss w0rd=//[x]", u"Gr\u00fc\u00dfe \u00e9t\u00e9",
                                    all};
    for (const auto& text : texts) {
        CString letters = crypt.Encrypt(text, CCrypt::kPasswordKey);
        // Each character gives exactly two letters, so the length doubles.
        EXPECT_EQ(letters.GetLength(), static_cast<int>(text.size()) * 2);
        EXPECT_EQ(Str(crypt.Decrypt(letters, CCrypt::kPasswordKey)), text);
    }
}

TEST(Crypt, CharacterAboveLatin1ComesBackWithItsLowByte) {
    // U+4E2D (middle) keeps only 0x2D, "-"; U+20AC (euro) keeps 0xAC.
    CString letters = crypt.Encrypt(u"a\u4e2db\u20ac", CCrypt::kPasswordKey);
    // 0x4E2D keeps 0x2D and 0x20AC keeps 0xAC, so each comes back as a different Latin-1
    // character.
    EXPECT_EQ(Str(crypt.Decrypt(letters, CCrypt::kPasswordKey)), u"a-b\u00ac");
}

TEST(Crypt, OddLengthDropsTheLastLetter) {
    // Three characters give six letters. A seventh letter is ignored, five letters give two full
    // pairs, and one letter alone gives none.
    CString letters = crypt.Encrypt(u"abc", CCrypt::kPasswordKey);
    EXPECT_EQ(Str(crypt.Decrypt(letters + u"Q", CCrypt::kPasswordKey)), u"abc");
    EXPECT_EQ(Str(crypt.Decrypt(letters.Left(5), CCrypt::kPasswordKey)), u"ab");
    EXPECT_EQ(Str(crypt.Decrypt(u"Q", CCrypt::kPasswordKey)), u"");
}

TEST(Crypt, EmptyText) {
    EXPECT_TRUE(crypt.Encrypt(u"", CCrypt::kPasswordKey).IsEmpty());
    EXPECT_TRUE(crypt.Decrypt(u"", CCrypt::kPasswordKey).IsEmpty());
}

TEST(Crypt, ForeignTextStillDecryptsToBytes) {
    // Lower case, digits and CJK are not letters Encrypt makes; they still
    // give one character of 0 to 255 per pair.
    std::u16string plain = Str(crypt.Decrypt(u"az09\u4e2d\u6587ZZ", CCrypt::kPasswordKey));
    // Eight letters make four pairs, whatever the letters are.
    ASSERT_EQ(plain.size(), 4u);
    for (char16_t c : plain)
        EXPECT_LE(c, 0xFF);
}

} // namespace
