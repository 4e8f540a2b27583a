// The encoders and the reading of answers: base address, percent-encoding,
// Base64, the wrapped password and answer lines.
#include "app/AppState.h"
#include "protocol/Base64.h"
#include "protocol/Login.h"
#include "protocol/Transport.h"
#include "protocol/URLEncode.h"
#include "support/ProtocolTestUtil.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>

using pinewick::test::RawHttpServer;
using pinewick::test::Utf8;

namespace {

class AppStateGuard : public ::testing::Test {
protected:
    // m_saved is copied when the fixture is built, before the test body runs, and put back here,
    // so changes to the server, port or context do not carry into other tests.
    void TearDown() override { g_appState = m_saved; }
    AppState m_saved = g_appState;
};

CURLEncode Utf8Encoder() {
    CURLEncode encoder;
    // With the UTF-8 code page, a character such as U+5F20 is encoded as its three UTF-8 bytes,
    // %E5%BC%A0.
    encoder.m_nCodePage = CP_UTF8;
    return encoder;
}

} // namespace

using BuildBaseUrlTest = AppStateGuard;

TEST_F(BuildBaseUrlTest, PortIsLeftOutOnlyFor80) {
    struct Case {
        const char16_t* server;
        int port;
        const char16_t* context;
        const char* expected;
    } cases[] = {
        {u"10.0.0.5", 80, u"oa", "http://10.0.0.5/oa"},
        {u"10.0.0.5", 8080, u"oa", "http://10.0.0.5:8080/oa"},
        {u"10.0.0.5", 443, u"oa", "http://10.0.0.5:443/oa"},
        {u"10.0.0.5", 7890, u"", "http://10.0.0.5:7890/"},
        {u"oa.example", 80, u"", "http://oa.example/"},
    };
    // Only port 80 is left out; 443 stays in the address, and an empty context still ends the
    // address with "/".
    for (const Case& c : cases) {
        g_appState.server = c.server;
        g_appState.port = c.port;
        g_appState.context = c.context;
        EXPECT_EQ(Utf8(BuildBaseUrl()), c.expected) << c.port;
    }
}

TEST(URLEncode, EncodeTextTable) {
    // Each U+5F20 takes 3 UTF-8 bytes: 85 × 3 = 255, and the trailing 'a' makes 256. With 86 of
    // them the text would be 258 bytes.
    std::u16string chinese256(85, u'\u5F20'); // 255 bytes, and one ASCII byte makes 256
    chinese256 += u'a';
    std::string chinese256Encoded;
    for (int i = 0; i < 85; ++i)
        chinese256Encoded += "%E5%BC%A0";
    chinese256Encoded += "a";
    struct Case {
        std::u16string text;
        std::string expected;
    } cases[] = {
        {u"a b", "a%20b"},
        {u"x+y=z&w", "x%2By%3Dz%26w"},
        {u"~", "%7E"},
        {u"{|}", "%7B%7C%7D"},
        {u"ab'(c)*1-2.3_4", "ab'(c)*1-2.3_4"},
        {u"\u5F20", "%E5%BC%A0"},
        {u"\"<>%\\^[]`+$,@:;/!#?=&",
         "%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26"},
        {u"", ""},
        // Exactly 256 bytes fill the encode buffer and are encoded whole.
        {std::u16string(256, u'a'), std::string(256, 'a')},
        {chinese256, chinese256Encoded},
        // More than 256 bytes: empty, never truncated.
        {std::u16string(257, u'a'), ""},
        {std::u16string(86, u'\u5F20'), ""},
    };
    CURLEncode encoder = Utf8Encoder();
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(encoder.EncodeText(c.text.c_str())), c.expected) << Utf8(c.text.c_str());
}

TEST(URLEncode, SecondPassEscapesThePercentSigns) {
    CURLEncode encoder = Utf8Encoder();
    // The second pass sees only '%' and plain characters, so each '%' turns into %25.
    EXPECT_EQ(Utf8(encoder.EncodeText(encoder.EncodeText(u"a b"))), "a%2520b");
    EXPECT_EQ(Utf8(encoder.EncodeText(encoder.EncodeText(u"\u5F20"))), "%25E5%25BC%25A0");
}

TEST(URLEncode, OnlyLettersDigitsAndSevenMarksPassUnchanged) {
    CURLEncode encoder = Utf8Encoder();
    for (int b = 0; b < 256; ++b) {
        // b != 0 is needed because strchr also finds the string's terminator when it searches for
        // 0. The b < 0x80 test keeps bytes above ASCII out of isalnum.
        bool passes =
            (b < 0x80 && std::isalnum(b)) || (b != 0 && std::strchr("'()*-._", b) != nullptr);
        EXPECT_EQ(encoder.NeedsEscape(static_cast<BYTE>(b)), !passes) << b;
        std::string bytes(1, static_cast<char>(b));
        // hex holds '%', two upper-case digits and the terminator; 0x2F, for example, gives "%2F".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        EXPECT_EQ(Utf8(encoder.EscapeBytes(bytes)), passes ? bytes : std::string(hex)) << b;
    }
}

TEST(URLEncode, ByteToHexIsTwoUpperCaseDigits) {
    CURLEncode encoder;
    EXPECT_EQ(Utf8(encoder.ByteToHex(0x00)), "00");
    EXPECT_EQ(Utf8(encoder.ByteToHex(0x0A)), "0A");
    EXPECT_EQ(Utf8(encoder.ByteToHex(0xE4)), "E4");
    EXPECT_EQ(Utf8(encoder.EscapeByte(0xFF)), "%FF");
}

TEST(URLEncode, DecodeText) {
    CURLEncode encoder = Utf8Encoder();
    // The bytes are read as UTF-8 text; empty input and nullptr both give the empty CString, and
    // 255 bytes come back whole.
    EXPECT_EQ(encoder.DecodeText("\xE5\xBC\xA0 x"), CString(u"\u5F20 x"));
    EXPECT_EQ(encoder.DecodeText(""), CString());
    EXPECT_EQ(encoder.DecodeText(nullptr), CString());
    std::string longest(255, 'z');
    EXPECT_EQ(Utf8(encoder.DecodeText(longest.c_str())), longest);
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    // The encoded length is 4 × ceil(n / 3), with padding: 1 byte gives 2 characters plus "==",
    // and 4 bytes give 8. "\xFB\xFF" reaches the '+' and '/' digits.
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
        EXPECT_EQ(Base64EncodedLength(c.in.size()), c.out.size());
    }
}

TEST(WrapPassword, UnwrapsToRandomNumberColonPassword) {
    struct Case {
        std::u16string password;
        std::string utf8;
    } cases[] = {{u"secret", "secret"},
                 {u"", ""},
                 {u"\u5F20 :%", "\xE5\xBC\xA0 :%"},
                 {std::u16string(252, u'p'), std::string(252, 'p')}};
    std::set<int> numbers;
    for (const Case& c : cases) {
        // Eight wraps per password give the random number room to vary, which the check after the
        // loops needs.
        for (int i = 0; i < 8; ++i) {
            // The wrapped text is Base64 of "number:password"; only the first colon splits it, so
            // a colon inside the password stays in the password.
            std::string wrapped = WrapPassword(c.password.c_str()), plain;
            ASSERT_TRUE(pinewick::test::DecodeBase64(wrapped, plain)) << wrapped;
            size_t colon = plain.find(':');
            ASSERT_NE(colon, std::string::npos);
            std::string number = plain.substr(0, colon);
            ASSERT_FALSE(number.empty());
            ASSERT_LE(number.size(), 3u);
            for (char d : number)
                ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(d))) << plain;
            int r = std::stoi(number);
            EXPECT_LE(r, 255);
            numbers.insert(r);
            EXPECT_EQ(plain.substr(colon + 1), c.utf8);
        }
    }
    EXPECT_GT(numbers.size(), 1u); // the number changes from one login to the next
}

TEST(WrapPassword, MoreThan256BytesGiveTheEmptyText) {
    // With at least "0:" in front, 255 password bytes never fit.
    EXPECT_EQ(WrapPassword(std::u16string(255, u'p').c_str()), "");
    // 100 × 3 = 300 bytes is over the limit even before the number is added.
    EXPECT_EQ(WrapPassword(std::u16string(100, u'\u5F20').c_str()), "");
}

// Answer lines, read from a real answer over a loopback connection.
class ReadAnswerLineTest : public ::testing::Test {
protected:
    std::unique_ptr<CHttpFile> Fetch(const std::string& body) {
        // Each call makes a new server serving this one answer; assigning it destroys the server
        // from the call before.
        m_server = std::make_unique<RawHttpServer>(RawHttpServer::Answer(200, body));
        EXPECT_TRUE(m_server->ok());
        CString url;
        url.Format(u"http://127.0.0.1:%d/a", m_server->port());
        return std::unique_ptr<CHttpFile>(m_session.OpenURL(url));
    }
    std::string Next(CHttpFile* file) {
        struct {
            // guard sits directly after line in the same struct, so any write past the line buffer
            // lands in it.
            char line[kAnswerLineSize];
            char guard[64];
        } buffer;
        // The 'Q' fill means a line left without its terminator shows up in the memchr check.
        std::memset(buffer.line, 'Q', sizeof buffer.line);
        std::memset(buffer.guard, 0x5A, sizeof buffer.guard);
        ReadAnswerLine(file, buffer.line);
        for (char g : buffer.guard)
            EXPECT_EQ(g, 0x5A) << "written past the line buffer";
        EXPECT_NE(std::memchr(buffer.line, 0, sizeof buffer.line), nullptr);
        return buffer.line;
    }

    CInternetSession m_session{u"HttpClient"};
    std::unique_ptr<RawHttpServer> m_server;
};

TEST_F(ReadAnswerLineTest, LinesThenEmptyForEver) {
    struct Case {
        std::string body;
        std::vector<std::string> lines;
    } cases[] = {
        {"success\r\n\r\nabc\r\n", {"success", "", "abc", "", "", ""}},
        {"a\nb", {"a", "b", "", ""}},
        {"x\r\r\ny\r", {"x", "y", ""}},
        {"", {"", ""}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CHttpFile> file = Fetch(c.body);
        for (const std::string& expected : c.lines)
            EXPECT_EQ(Next(file.get()), expected) << c.body;
    }
}

TEST_F(ReadAnswerLineTest, LineLongerThanTheBufferIsEmptyAndDoesNotShiftTheNext) {
    // 255 characters still fit the buffer, while 256 already give the empty line. The over-long
    // lines are read through to their end, so "next" comes out whole and in its own place.
    std::string fits(255, 'f');
    std::unique_ptr<CHttpFile> file = Fetch(fits + "\r\n" + std::string(256, 'x') + "\r\n" +
                                            std::string(1000, 'y') + "\r\nnext\r\n");
    EXPECT_EQ(Next(file.get()), fits);
    EXPECT_EQ(Next(file.get()), "");
    EXPECT_EQ(Next(file.get()), "");
    EXPECT_EQ(Next(file.get()), "next");
    EXPECT_EQ(Next(file.get()), "");
}
