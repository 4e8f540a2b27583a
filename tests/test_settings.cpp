// Reading config.ini into the settings record: defaults, the 0/1 rules and
// the remembered password.
#include "config/Crypt.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace pinewick::test;

namespace {

// Turns the record's CString fields into UTF-8 so they compare with the literals, including the
// Chinese user name.
std::string utf8(const CString& s) { return AfxToUtf8(s); }

class SettingsTest : public ::testing::Test {
protected:
    // Writes the text as the file's exact bytes, loads it as UTF-8 and fills a fresh AppSettings.
    // A failed Load only records a test failure, so the settings still come back.
    AppSettings load(const std::string& content) {
        WriteBytes(path, content);
        CIniFile ini;
        // The code page is set before Load so that bytes such as those of 张三 are read as UTF-8.
        ini.SetCodePage(CP_UTF8);
        EXPECT_TRUE(ini.Load(AfxFromUtf8(path)));
        AppSettings settings;
        LoadAppSettings(ini, CCrypt(), settings);
        return settings;
    }
    // Makes the ENCRYPTPASSWORD value the loader expects to find: the password encrypted with
    // CCrypt::kPasswordKey, written out as UTF-8 for the file.
    std::string scrambled(const char16_t* password) {
        return utf8(CCrypt().Encrypt(password, CCrypt::kPasswordKey));
    }
    TempDir temp{"pinewick-settings"};
    // Uses temp, which is declared above, so temp is initialised first.
    std::string path = temp.file("config.ini");
};

TEST_F(SettingsTest, AnEmptyFileGivesEveryDefault) {
    AppSettings s = load("");
    EXPECT_EQ(utf8(s.server), "127.0.0.1");
    EXPECT_EQ(s.port, 7890);
    EXPECT_EQ(utf8(s.context), "oa");
    EXPECT_EQ(s.checkIntervalMinutes, 3);
    EXPECT_EQ(s.soundOn, 1);
    EXPECT_EQ(s.authMode, 0);
    EXPECT_EQ(s.startWithWindows, 0);
    EXPECT_EQ(s.quitOnClose, 0);
    EXPECT_EQ(s.keepPassword, 0);
    EXPECT_EQ(s.autoLogin, 0);
    EXPECT_TRUE(s.userName.IsEmpty());
    EXPECT_TRUE(s.password.IsEmpty());
}

// Values are kept as read: AUTHMODE=5 comes back as 5, so the mode is not reduced to 0 or 1 as the
// flags are.
TEST_F(SettingsTest, StoredValuesAreTakenAsTheyAre) {
    AppSettings s =
        load("[PINEWICK]\r\nINTERVAL=60\r\nWINDOWSTART=1\r\nREALQUIT=1\r\nSOUND=0\r\n"
             "[LOGININFO]\r\nUSERNAME=张三\r\nAUTHMODE=5\r\n"
             "[SERVERINFO]\r\nSERVER=oa.example.com\r\nPORT=8080\r\nCONTEXT=portal\r\n");
    EXPECT_EQ(s.checkIntervalMinutes, 60); // no range check when read
    EXPECT_EQ(s.startWithWindows, 1);
    EXPECT_EQ(s.quitOnClose, 1);
    EXPECT_EQ(s.soundOn, 0);
    EXPECT_EQ(utf8(s.userName), "张三");
    EXPECT_EQ(s.authMode, 5);
    EXPECT_EQ(utf8(s.server), "oa.example.com");
    EXPECT_EQ(s.port, 8080);
    EXPECT_EQ(utf8(s.context), "portal");
}

// Each text goes into all three keys. A flag becomes 1 only for a value read as a number above
// zero: "7" and " 2" give 1, while "0", "-1", "abc" and an empty value give 0. SOUND defaults to 1
// but drops to 0 on an empty value, so a present key overrides the default.
TEST_F(SettingsTest, FlagsCountAsOneOnlyAboveZero) {
    struct Case {
        const char* value;
        int flag;
        int sound;
    } cases[] = {{"1", 1, 1},   {"7", 1, 1}, {"0", 0, 0}, {"-1", 0, 0},
                 {"abc", 0, 0}, {"", 0, 0},  {" 2", 1, 1}};
    // Each case writes and loads its own file, so no case sees another's keys.
    for (const Case& c : cases) {
        std::string v = c.value;
        AppSettings s = load("[PINEWICK]\r\nWINDOWSTART=" + v + "\r\nREALQUIT=" + v +
                             "\r\nSOUND=" + v + "\r\n");
        // Streaming c.value names the failing case.
        EXPECT_EQ(s.startWithWindows, c.flag) << c.value;
        EXPECT_EQ(s.quitOnClose, c.flag) << c.value;
        EXPECT_EQ(s.soundOn, c.sound) << c.value;
    }
}

// A key with nothing after "=" is not treated as missing: text fields become empty and numbers
// become 0, not defaults such as port 7890 or a 3-minute interval.
TEST_F(SettingsTest, KeysPresentButEmptyGiveEmptyTextOrZero) {
    AppSettings s = load("[PINEWICK]\r\nINTERVAL=\r\n[LOGININFO]\r\nUSERNAME=\r\nAUTHMODE=\r\n"
                         "[SERVERINFO]\r\nSERVER=\r\nPORT=\r\nCONTEXT=\r\n");
    EXPECT_EQ(s.checkIntervalMinutes, 0);
    EXPECT_EQ(s.authMode, 0);
    EXPECT_TRUE(s.userName.IsEmpty());
    EXPECT_TRUE(s.server.IsEmpty());
    EXPECT_EQ(s.port, 0);
    EXPECT_TRUE(s.context.IsEmpty());
}

// The password goes through scrambled() and back, so the loader decrypts with the same key used to
// encrypt. KEEPPASSWORD alone leaves autoLogin at 0.
TEST_F(SettingsTest, KeepPasswordDecryptsTheStoredPassword) {
    AppSettings s =
        load("[LOGININFO]\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" + scrambled(u"pass01") + "\r\n");
    EXPECT_EQ(s.keepPassword, 1);
    EXPECT_EQ(s.autoLogin, 0);
    EXPECT_EQ(utf8(s.password), "pass01");
}

// The encrypted text is present but ignored, so the password stays empty.
TEST_F(SettingsTest, WithoutKeepPasswordTheStoredPasswordIsNotRead) {
    AppSettings s =
        load("[LOGININFO]\r\nKEEPPASSWORD=0\r\nENCRYPTPASSWORD=" + scrambled(u"pass01") + "\r\n");
    EXPECT_EQ(s.keepPassword, 0);
    EXPECT_TRUE(s.password.IsEmpty());
}

// AUTOLOGIN=1 raises keepPassword to 1 even though the file says 0, and the password is then
// decrypted as in the keep case.
TEST_F(SettingsTest, AutoLoginForcesKeepPassword) {
    AppSettings s = load("[LOGININFO]\r\nKEEPPASSWORD=0\r\nAUTOLOGIN=1\r\nENCRYPTPASSWORD=" +
                         scrambled(u"secret") + "\r\n");
    EXPECT_EQ(s.autoLogin, 1);
    EXPECT_EQ(s.keepPassword, 1);
    EXPECT_EQ(utf8(s.password), "secret");
}

// Keeping the password with no ENCRYPTPASSWORD key gives an empty password, not a failure.
TEST_F(SettingsTest, KeepPasswordWithoutAStoredPasswordGivesAnEmptyOne) {
    AppSettings s = load("[LOGININFO]\r\nKEEPPASSWORD=1\r\n");
    EXPECT_EQ(s.keepPassword, 1);
    EXPECT_TRUE(s.password.IsEmpty());
}

} // namespace
