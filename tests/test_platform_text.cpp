// UTF-16 text of the platform layer: code-page conversion, the small string
// helpers, number parsing, and CString with formatting and resource strings.
#include "afx/String.h"
#include "res/resource.h"
#include "win/Resources.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// --- MultiByteToWideChar ----------------------------------------------------

struct ToWideCase {
    // Used as the test name suffix by the instantiation's name generator, so each case needs a
    // unique identifier-like name.
    const char* name;
    std::string bytes;
    int length; // -1: up to and with the terminator
    DWORD flags;
    // Includes the terminator when length is -1, because the conversion then counts and writes it.
    std::u16string expected; // with the terminator when length is -1
    // A nonzero value means both the size query and the conversion return 0 and GetLastError gives
    // this code.
    DWORD error;             // expected failure, 0 for success
};

class MultiByteToWideCharTest : public ::testing::TestWithParam<ToWideCase> {};

TEST_P(MultiByteToWideCharTest, SizeQueryAndConversionAgree) {
    const ToWideCase& c = GetParam();
    // The same expectations hold for CP_UTF8 and CP_ACP, so both code pages must convert
    // identically here.
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        SCOPED_TRACE(codePage);
        // Cleared first so that an error left by an earlier call cannot satisfy the check.
        SetLastError(0);
        // A null buffer of size 0 asks only for the number of UTF-16 units needed.
        int needed = MultiByteToWideChar(codePage, c.flags, c.bytes.c_str(), c.length, nullptr, 0);
        // 64 units of '#' leave ample room for every case; the '#' right after the result detects
        // writing past it.
        std::vector<char16_t> buffer(64, u'#');
        int written = MultiByteToWideChar(codePage, c.flags, c.bytes.c_str(), c.length,
                                          buffer.data(), static_cast<int>(buffer.size()));
        // On failure both calls return 0 and no text is compared; the loop moves on to the other
        // code page.
        if (c.error != 0) {
            EXPECT_EQ(needed, 0);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
        ASSERT_EQ(written, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(written)), c.expected);
        EXPECT_EQ(buffer[static_cast<size_t>(written)], u'#') << "wrote past the result";
    }
}

// Each invalid byte becomes one U+FFFD: "a\xFFz" gives a, U+FFFD, z, which is 3 units. Overlong,
// encoded-surrogate and beyond-U+10FFFF sequences give one replacement per byte, e.g. 4 bytes give
// 4. MB_ERR_INVALID_CHARS turns the same inputs into failures, and a length of 0 is an error. An
// explicit length reads past an embedded zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiByteToWideCharTest,
    ::testing::Values(ToWideCase{"AsciiWithTerminator", "abc", -1, 0, u"abc\0"s, 0},
                      ToWideCase{"AsciiExplicitLength", "abc", 3, 0, u"abc", 0},
                      ToWideCase{"PrefixOnly", "abcdef", 2, 0, u"ab", 0},
                      ToWideCase{"EmptyWithTerminator", "", -1, 0, u"\0"s, 0},
                      ToWideCase{"Chinese", "协同松鸣", -1, 0, u"协同松鸣\0"s, 0},
                      ToWideCase{"EmbeddedZero", "a\0b"s, 3, 0, u"a\0b"s, 0},
                      ToWideCase{"SurrogatePair", "\xF0\x9F\x98\x80", 4, 0, u"\xD83D\xDE00", 0},
                      ToWideCase{"InvalidByteReplaced", "a\xFFz", 3, 0, u"a\xFFFDz", 0},
                      ToWideCase{"EachInvalidByteReplaced", "test\xFF\xFF test", -1, 0,
                                 u"test\xFFFD\xFFFD test\0"s, 0},
                      ToWideCase{"InvalidLeadReplaced", "\xC0\x41\x42", 3, 0, u"\xFFFD\x41\x42", 0},
                      ToWideCase{"OverlongSlashReplaced", "\xC0\xAF", 2, 0, u"\xFFFD\xFFFD", 0},
                      ToWideCase{"EncodedSurrogateReplaced", "\xED\xA0\x80", 3, 0,
                                 u"\xFFFD\xFFFD\xFFFD", 0},
                      ToWideCase{"BeyondUnicodeReplaced", "\xF4\x90\x80\x80", 4, 0,
                                 u"\xFFFD\xFFFD\xFFFD\xFFFD", 0},
                      ToWideCase{"InvalidFailsWithFlag", "a\xFFz", 3, MB_ERR_INVALID_CHARS, u"",
                                 ERROR_NO_UNICODE_TRANSLATION},
                      ToWideCase{"CutSequenceFailsWithFlag", "\xE5\x8D", 2, MB_ERR_INVALID_CHARS,
                                 u"", ERROR_NO_UNICODE_TRANSLATION},
                      ToWideCase{"ValidPassesWithFlag", "松\xF0\x9F\x98\x80", -1,
                                 MB_ERR_INVALID_CHARS, u"松\xD83D\xDE00\0"s, 0},
                      ToWideCase{"ZeroLengthIsAnError", "abc", 0, 0, u"", ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

// Length 2 stops inside a three-byte sequence. Every unit written must be a replacement, so
// nothing from the byte after the cut may appear.
TEST(MultiByteToWideChar, LengthThatCutsACharacterReadsNoFurther) {
    // The third byte of 协 lies beyond the given length.
    char16_t buffer[8] = {};
    int n = MultiByteToWideChar(CP_UTF8, 0, "\xE5\x8D\x8F", 2, buffer, 8);
    ASSERT_GE(n, 1);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(buffer[i], u'\xFFFD');
}

// Four characters plus the terminator need 5 units, so a 4-unit buffer fails with
// ERROR_INSUFFICIENT_BUFFER.
TEST(MultiByteToWideChar, TooSmallBufferFailsWithInsufficientBuffer) {
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "协同松鸣", -1, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // One unit more than the text: exactly the room it needs.
    char16_t exact[5];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "协同松鸣", -1, exact, 5), 5);
    EXPECT_EQ(std::u16string(exact), u"协同松鸣");
}

// --- WideCharToMultiByte ----------------------------------------------------

struct ToBytesCase {
    const char* name;
    std::u16string text;
    int length;
    DWORD flags;
    std::string expected;
    DWORD error;
};

class WideCharToMultiByteTest : public ::testing::TestWithParam<ToBytesCase> {};

// The same pattern as the MultiByteToWideChar test, in the other direction; the two trailing nulls
// pass no default-character arguments.
TEST_P(WideCharToMultiByteTest, SizeQueryAndConversionAgree) {
    const ToBytesCase& c = GetParam();
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        SCOPED_TRACE(codePage);
        SetLastError(0);
        // A null output with size 0 returns the byte count needed.
        int needed = WideCharToMultiByte(codePage, c.flags, c.text.c_str(), c.length, nullptr, 0,
                                         nullptr, nullptr);
        std::string buffer(64, '#');
        int written =
            WideCharToMultiByte(codePage, c.flags, c.text.c_str(), c.length, buffer.data(),
                                static_cast<int>(buffer.size()), nullptr, nullptr);
        if (c.error != 0) {
            EXPECT_EQ(needed, 0);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
        ASSERT_EQ(written, static_cast<int>(c.expected.size()));
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(written)), c.expected);
        EXPECT_EQ(buffer[static_cast<size_t>(written)], '#') << "wrote past the result";
    }
}

// Each of these CJK characters takes 3 bytes, so "协同" with its terminator is 7 bytes and length 1
// gives 3. An unpaired or reversed surrogate becomes U+FFFD, encoded as the 3 bytes EF BF BD. A
// length that splits a pair leaves half a pair, which is replaced in the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideCharToMultiByteTest,
    ::testing::Values(
        ToBytesCase{"ChineseWithTerminator", u"协同", -1, 0, "协同\0"s, 0},
        ToBytesCase{"ChineseExplicitLength", u"协同", 1, 0, "协", 0},
        ToBytesCase{"EmptyWithTerminator", u"", -1, 0, "\0"s, 0},
        ToBytesCase{"TwoByteForm", u"é", 1, 0, "\xC3\xA9", 0},
        ToBytesCase{"SurrogatePair", u"\xD83D\xDE00", 2, 0, "\xF0\x9F\x98\x80", 0},
        ToBytesCase{"UnpairedHighReplaced", u"\xD800z", 2, 0, "\xEF\xBF\xBDz", 0},
        ToBytesCase{"UnpairedLowReplaced", u"a\xDC00", 2, 0, "a\xEF\xBF\xBD", 0},
        ToBytesCase{"ReversedPairReplaced", u"\xDE00\xD83D", 2, 0, "\xEF\xBF\xBD\xEF\xBF\xBD", 0},
        // A length that splits a pair leaves an unpaired half.
        ToBytesCase{"PairCutByLength", u"\xD83D\xDE00", 1, 0, "\xEF\xBF\xBD", 0},
        ToBytesCase{"UnpairedFailsWithFlag", u"\xD800z", 2, WC_ERR_INVALID_CHARS, "",
                    ERROR_NO_UNICODE_TRANSLATION},
        ToBytesCase{"ZeroLengthIsAnError", u"abc", 0, 0, "", ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

// 3+3 bytes plus the terminator make 7, so 6 fails with ERROR_INSUFFICIENT_BUFFER and 7 fits
// exactly.
TEST(WideCharToMultiByte, TooSmallBufferFailsWithInsufficientBuffer) {
    char buffer[6];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"协同", -1, buffer, 6, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char exact[7];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"协同", -1, exact, 7, nullptr, nullptr), 7);
    EXPECT_STREQ(exact, "协同");
}

// --- string helpers -----------------------------------------------------------

TEST(StringHelpers, LstrlenCountsUnits) {
    // Counts UTF-16 units, not characters: a surrogate pair counts as 2. A null pointer counts as
    // 0.
    EXPECT_EQ(lstrlenW(u"协同松鸣"), 4);
    EXPECT_EQ(lstrlenW(u"\xD83D\xDE00"), 2);
    EXPECT_EQ(lstrlenW(u""), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

// At most max-1 units are copied and then a terminator is written; the destination is returned.
// With max 5, "abcdefgh" gives "abcd", and max 1 gives only the terminator.
TEST(StringHelpers, LstrcpynTruncatesWithinTheBuffer) {
    struct Case {
        const char16_t* src;
        int max;
        std::u16string expected;
    } cases[] = {{u"abcdefgh", 5, u"abcd"},
                 {u"ab", 5, u"ab"},
                 {u"abcd", 5, u"abcd"},
                 {u"abc", 1, u""},
                 {u"协同松鸣", 3, u"协同"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max);
        std::vector<char16_t> buffer(8, u'#');
        EXPECT_EQ(lstrcpynW(buffer.data(), c.src, c.max), buffer.data());
        EXPECT_EQ(std::u16string(buffer.data()), c.expected);
        // Units from index max onward must still be '#'.
        for (size_t i = static_cast<size_t>(c.max); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], u'#') << "wrote past maxChars at " << i;
    }
}

// Only the sign of the result is compared. "Z" against "a" is positive, so letters are compared
// after case folding rather than by raw code (0x5A < 0x61). "Ärger" equals "ärger", so folding
// goes beyond ASCII.
TEST(StringHelpers, StrCmpIIgnoresCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"pinewick", u"PineWick", 0},
        {u"PINEWICK", u"pinewick", 0},
        {u"pinewick", u"pinewick.exe", -1},
        {u"pinewick2", u"pinewick", 1},
        {u"abc", u"ABD", -1},
        {u"b", u"A", 1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"协同", u"协同", 0},
        {u"Ärger", u"ärger", 0},
        {u"Z", u"a", 1},
    };
    for (const Case& c : cases) {
        int r = StrCmpIW(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << AfxToUtf8(c.a) << " vs " << AfxToUtf8(c.b);
    }
}

// Returns a pointer into the text: "a=1&amp;" is 8 units long, so "DSESSIONID=" is found at text +
// 8. The match is case-sensitive, and a needle longer than the text finds nothing.
TEST(StringHelpers, StrStrFindsTheFirstOccurrence) {
    const char16_t* text = u"a=1&amp;DSESSIONID=x&amp;y";
    EXPECT_EQ(StrStrW(text, u"DSESSIONID="), text + 8);
    EXPECT_EQ(StrStrW(text, u"&amp;"), text + 3);
    EXPECT_EQ(StrStrW(text, u"a=1"), text);
    EXPECT_EQ(StrStrW(text, u"dsessionid="), nullptr); // exact case
    EXPECT_EQ(StrStrW(u"&am", u"&amp;"), nullptr);
    // An empty needle finds nothing, as the shell's function answers.
    EXPECT_EQ(StrStrW(text, u""), nullptr);
    EXPECT_EQ(StrStrW(nullptr, u"a"), nullptr);
}

// Skips leading white space, takes one sign and reads decimal digits up to the first non-digit.
// "0x10" gives 0 because reading stops at the 'x'.
TEST(StringHelpers, StrToIntReadsDecimal) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"123", 123},
        {" \t-45", -45},
        {"+7", 7},
        {"12ab", 12},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToIntA(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(StrToIntA(nullptr), 0);
}

// --- wcstol and _wtoi ---------------------------------------------------------

struct WcstolCase {
    std::u16string text;
    int base;
    long value;
    // Offset of end from the start of the text; 0 when nothing was parsed.
    size_t end; // units consumed
    bool outOfRange;
};

class WcstolTest : public ::testing::TestWithParam<WcstolCase> {};

// Results are held to the 32-bit range: overflow yields 2147483647 or -2147483648 and sets errno
// to ERANGE.
TEST_P(WcstolTest, ParsesLikeThe32BitLibrary) {
    const WcstolCase& c = GetParam();
    char16_t* end = nullptr;
    // errno is cleared first, so ERANGE can only come from this call.
    errno = 0;
    long value = wcstol(c.text.c_str(), &end, c.base);
    EXPECT_EQ(value, c.value) << AfxToUtf8(c.text.c_str());
    EXPECT_EQ(static_cast<size_t>(end - c.text.c_str()), c.end) << AfxToUtf8(c.text.c_str());
    EXPECT_EQ(errno == ERANGE, c.outOfRange) << AfxToUtf8(c.text.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WcstolTest,
    ::testing::Values(WcstolCase{u"42", 10, 42, 2, false},
                      WcstolCase{u"  \t-17xyz", 10, -17, 6, false},
                      WcstolCase{u"\u3000+9 ", 10, 9, 3, false},
                      WcstolCase{u"\r\n 8", 10, 8, 4, false}, WcstolCase{u"007", 10, 7, 3, false},
                      WcstolCase{u"2147483647", 10, 2147483647L, 10, false},
                      WcstolCase{u"2147483648", 10, 2147483647L, 10, true},
                      WcstolCase{u"-2147483648", 10, -2147483647L - 1, 11, false},
                      WcstolCase{u"-2147483649", 10, -2147483647L - 1, 11, true},
                      WcstolCase{u"99999999999999999999x", 10, 2147483647L, 20, true},
                      WcstolCase{u"abc", 10, 0, 0, false}, WcstolCase{u"", 10, 0, 0, false},
                      WcstolCase{u"-", 10, 0, 0, false}, WcstolCase{u"  ", 10, 0, 0, false},
                      WcstolCase{u"ff", 16, 255, 2, false}, WcstolCase{u"0x1A", 16, 26, 4, false},
                      WcstolCase{u"0x1A", 0, 26, 4, false}, WcstolCase{u"017", 0, 15, 3, false},
                      WcstolCase{u"19", 8, 1, 1, false},
                      // "0x" without hex digits is the number 0 followed by "x".
                      WcstolCase{u"0x", 16, 0, 1, false}, WcstolCase{u"0xg", 0, 0, 1, false}));

// Out-of-range values clamp to INT_MAX or INT_MIN, and a null pointer gives 0.
TEST(Wtoi, ClampsToTheIntRange) {
    struct Case {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"123abc", 123},         {u" -5", -5}, {u"", 0}, {u"x1", 0}, {u"3000000000", INT_MAX},
        {u"-3000000000", INT_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(_wtoi(c.text), c.expected) << AfxToUtf8(c.text);
    EXPECT_EQ(_wtoi(nullptr), 0);
}

// --- CString --------------------------------------------------------------------

TEST(CStringOps, FindLeftMidRight) {
    // Indices: the two CJK units at 0 and 1, then a b c a b c at 2 to 7; the length is 8.
    const CString s(u"协同abcabc");
    struct FindCase {
        const char16_t* sub;
        int start;
        int expected;
    } finds[] = {{u"c", 0, 4},    {u"c", 5, 7},  {u"x", 0, -1}, {u"", 3, 3},
                 {u"协同", 0, 0}, {u"a", 9, -1}, {u"a", 8, -1}, {u"c", -1, -1}};
    for (const FindCase& f : finds)
        EXPECT_EQ(s.Find(f.sub, f.start), f.expected) << AfxToUtf8(f.sub) << " from " << f.start;
    EXPECT_EQ(s.Find(u'b', 4), 6);
    EXPECT_EQ(s.Find(u'z'), -1);

    // Left, Mid and Right clamp their counts to the text. Mid clamps a negative start to 0, so
    // Mid(-3,2) is "协同", unlike Find, which returns -1 for a negative start. Negative counts give
    // "".
    struct CutCase {
        CString actual;
        const char16_t* expected;
    } cuts[] = {
        {s.Left(2), u"协同"}, {s.Left(99), u"协同abcabc"},  {s.Left(-1), u""},
        {s.Mid(5), u"abc"},   {s.Mid(2, 3), u"abc"},        {s.Mid(6, 99), u"bc"},
        {s.Mid(99), u""},     {s.Mid(-3, 2), u"协同"},      {s.Mid(1, -1), u""},
        {s.Right(3), u"abc"}, {s.Right(99), u"协同abcabc"}, {s.Right(-1), u""},
    };
    for (const CutCase& c : cuts)
        EXPECT_EQ(c.actual.str(), std::u16string(c.expected));
}

// U+3000 and U+00A0 count as white space too; trailing space is kept.
TEST(CStringOps, TrimLeftRemovesLeadingWhiteSpaceOnly) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {{u" \t\r\n x y ", u"x y "},
                 {u"\u3000\u00A0值", u"值"},
                 {u"", u""},
                 {u"   ", u""},
                 {u"x ", u"x "}};
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.TrimLeft().str(), std::u16string(c.expected));
    }
}

// Returns the number of replacements. Matching resumes after each match and never searches
// inserted text, so "aaaa" with "aa" has two matches, at 0 and 2. An empty search text replaces
// nothing and returns 0; a null replacement acts as empty.
TEST(CStringOps, ReplaceCountsNonOverlappingOccurrences) {
    struct Case {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        const char16_t* expected;
        int count;
    } cases[] = {
        {u"aaa", u"a", u"bb", u"bbbbbb", 3}, // the new text is not searched again
        {u"abab", u"ab", u"b", u"bb", 2},     {u"aaaa", u"aa", u"a", u"aa", 2},
        {u"a.b.c", u".", u"", u"abc", 2},     {u"a.b", u".", nullptr, u"ab", 1},
        {u"abc", u"", u"x", u"abc", 0},       {u"abc", u"x", u"y", u"abc", 0},
        {u"%1条%1", u"%1", u"3", u"3条3", 2},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << AfxToUtf8(c.text);
        EXPECT_EQ(s.str(), std::u16string(c.expected));
    }
}

// Builds a va_list for FormatV so the test can pass arguments inline; va_end follows the use as
// the varargs rules require.
CString Formatted(LPCWSTR format, ...) {
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

// A width is a minimum and never truncates ("%04x" of 0x12345 gives "12345"). Zero padding goes
// after the sign ("-0042"). %S and %hs take narrow UTF-8 text, %s and %ls take UTF-16 text, and a
// null %s prints "(null)".
TEST(CStringFormat, ConversionsFlagsAndWidths) {
    struct Case {
        CString actual;
        const char16_t* expected;
    } cases[] = {
        {Formatted(u"%d", 42), u"42"},
        {Formatted(u"%d", -7), u"-7"},
        {Formatted(u"%d", INT_MIN), u"-2147483648"},
        {Formatted(u"%i|%u", 5, 4000000000u), u"5|4000000000"},
        {Formatted(u"%5d|", 42), u"   42|"},
        {Formatted(u"%-5d|", 42), u"42   |"},
        {Formatted(u"%05d", -42), u"-0042"},
        {Formatted(u"%+d", 5), u"+5"},
        {Formatted(u"%x", 255), u"ff"},
        {Formatted(u"%X", 255), u"FF"},
        {Formatted(u"%04x", 0x804u), u"0804"},
        {Formatted(u"%04x", 0x12345u), u"12345"},
        {Formatted(u"%08X", 0xDEADBEEFu), u"DEADBEEF"},
        {Formatted(u"%08X", 0x1Au), u"0000001A"},
        {Formatted(u"%d%%", 50), u"50%"},
        {Formatted(u"%%d"), u"%d"},
        {Formatted(u"%c%c", u'协', u'A'), u"协A"},
        {Formatted(u"%s", u"协同"), u"协同"},
        {Formatted(u"%S", "协同"), u"协同"},
        {Formatted(u"%ls|%hs", u"宽", "窄"), u"宽|窄"},
        {Formatted(u"%6s|", u"ab"), u"    ab|"},
        {Formatted(u"%-4s|", u"ab"), u"ab  |"},
        {Formatted(u"%.2s", u"abc"), u"ab"},
        {Formatted(u"%*d", 4, 7), u"   7"},
        {Formatted(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {Formatted(u"%s/0x%04x.so", u"/opt/pinewick", 0x0409u), u"/opt/pinewick/0x0409.so"},
        {Formatted(u"%d:%s", 255, u"pass"), u"255:pass"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual.str(), std::u16string(c.expected));

    // AppendFormat adds the formatted text after the existing content.
    CString appended(u"http://host");
    appended.AppendFormat(u":%d", 7890);
    EXPECT_EQ(appended.str(), u"http://host:7890");
}

// --- resource strings ---------------------------------------------------------

TEST(ResourceStrings, LoadStringFromTheExecutable) {
    CString s(u"old");
    // A successful load replaces the old content. A failed load (4242) returns FALSE and leaves
    // the string empty.
    EXPECT_TRUE(s.LoadString(IDS_MAIN_TITLE));
    EXPECT_EQ(s.str(), u"协同松鸣");
    EXPECT_TRUE(s.LoadString(AFX_IDS_APP_TITLE));
    EXPECT_EQ(s.str(), u"Pinewick");
    EXPECT_FALSE(s.LoadString(4242));
    EXPECT_TRUE(s.IsEmpty());
}

// The loaded string's "%1" is replaced, and inserted text is not rescanned. Since "unused" never
// appears, this string has no "%2".
TEST(ResourceStrings, FormatStringReplacesPlaceholders) {
    CString s;
    AfxFormatString1(s, IDS_NEW_MESSAGES, u"3");
    EXPECT_EQ(s.str(), u"您有3条最新消息");
    // The inserted text is not searched for placeholders again.
    AfxFormatString1(s, IDS_NEW_MESSAGES, u"%1");
    EXPECT_EQ(s.str(), u"您有%1条最新消息");
    AfxFormatString1(s, IDS_SERVER_STATUS, u"404");
    EXPECT_EQ(s.str(), u"OA服务器访问失败，可能服务器端未安装。\r\n错误编号：404");
    // A null text inserts nothing.
    AfxFormatString1(s, IDS_NEW_MESSAGES, nullptr);
    EXPECT_EQ(s.str(), u"您有条最新消息");
    AfxFormatString2(s, IDS_NEW_MESSAGES, u"7", u"unused");
    EXPECT_EQ(s.str(), u"您有7条最新消息");
}

// Unlike LoadString, a missing string leaves the output untouched.
TEST(ResourceStrings, FormatStringOfAMissingStringLeavesTheResult) {
    CString s(u"kept");
    AfxFormatString1(s, 4242, u"x");
    EXPECT_EQ(s.str(), u"kept");
}

// --- UTF-8 helpers ---------------------------------------------------------------

TEST(Utf8Helpers, RoundTripAndReplacement) {
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"Pinewick", "Pinewick"},
        {u"协同松鸣 \xD83D\xDE00", "协同松鸣 \xF0\x9F\x98\x80"},
        {u"a\0b"s, "a\0b"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AfxFromUtf8(c.bytes).str(), c.text);
        // AfxToUtf8 takes a null-terminated pointer, so a text with an embedded zero is only
        // checked in the AfxFromUtf8 direction.
        if (c.text.find(u'\0') == std::u16string::npos) {
            EXPECT_EQ(AfxToUtf8(c.text.c_str()), c.bytes);
        }
    }
    // Invalid input is replaced: a bad byte becomes U+FFFD and a lone surrogate becomes EF BF BD.
    // A null pointer in either direction gives an empty result.
    EXPECT_EQ(AfxFromUtf8("ok\xFF").str(), u"ok\xFFFD");
    EXPECT_EQ(AfxToUtf8(u"x\xD800"), "x\xEF\xBF\xBD");
    EXPECT_EQ(AfxToUtf8(nullptr), "");
    EXPECT_EQ(AfxFromUtf8(static_cast<const char*>(nullptr)).str(), u"");
}

} // namespace
