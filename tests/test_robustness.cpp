// Bad input of every kind the client reads (a hand-edited or damaged
// config.ini, any bytes from the server) must never crash it or run past a
// buffer. Random inputs from a fixed seed, so a failure can be replayed.
#include "config/Crypt.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "protocol/Login.h"
#include "protocol/MessageCheck.h"
#include "support/ProtocolFixture.h"
#include "support/RawHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <unistd.h>

using namespace pinewick::test;

namespace {

// Bytes that stress the parsers: line breaks, brackets, "=", "//", NULs,
// invalid and valid UTF-8, and long runs.
std::string randomText(std::mt19937& rng, size_t maxLength) {
    static const std::string pieces[] = {"\r",
                                         "\n",
                                         "\r\n",
                                         "[",
                                         "]",
                                         "=",
                                         "//",
                                         std::string(1, '\0'),
                                         "\xff",
                                         "\xe5\xbc",
                                         "\xe5\xbc\xa0",
                                         "LOGININFO",
                                         "SERVERINFO",
                                         "PORT",
                                         "SERVER",
                                         "KEEPPASSWORD",
                                         "AUTOLOGIN",
                                         "ENCRYPTPASSWORD",
                                         "success",
                                         "-",
                                         "99999999999",
                                         " ",
                                         "\t",
                                         std::string(300, 'x')};
    std::string text;
    size_t length = rng() % maxLength;
    while (text.size() < length) {
        if (rng() % 3 == 0)
            text += static_cast<char>(rng() % 256);
        else
            text += pieces[rng() % std::size(pieces)];
    }
    return text;
}

TEST(Robustness, DamagedConfigFilesLoadReadWriteAndSave) {
    TempDir temp("pinewick-robust");
    std::string path = temp.file("config.ini");
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        WriteBytes(path, randomText(rng, 2000));
        CIniFile ini;
        ini.SetCodePage(CP_UTF8);
        ASSERT_TRUE(ini.Load(AfxFromUtf8(path))) << round;
        AppSettings settings;
        LoadAppSettings(ini, CCrypt(), settings);
        ini.WriteString(u"LOGININFO", u"USERNAME", u"张三");
        ini.WriteInt(u"SERVERINFO", u"PORT", settings.port);
        ASSERT_TRUE(ini.Save()) << round;
        // What was saved loads again. (Whether a write lands where a later
        // lookup looks depends on the loose matching rules, not checked here.)
        CIniFile again;
        again.SetCodePage(CP_UTF8);
        ASSERT_TRUE(again.Load(AfxFromUtf8(path))) << round;
    }
}

class ServerAnswers : public ProtocolFixture {};

TEST_F(ServerAnswers, AnyBytesFromTheServerAreHandled) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::string body = randomText(rng, 3000);
        std::string answer = round % 4 == 0 ? body : RawHttpServer::Answer(200, body);
        RawHttpServer server(answer);
        ASSERT_TRUE(server.ok());
        UseServer(server.port());
        g_appState.userName = u"user01";
        g_appState.password = u"pass01";
        int result = Login();
        EXPECT_TRUE(result == 0 || result == 1) << round;
        if (result == 0) {
            ASSERT_FALSE(m_messages.empty()) << round;
        }
        g_appState.sessionToken = u"token";
        int count = CheckNewMessages();
        EXPECT_TRUE(g_appState.loginStatus == 1 || g_appState.loginStatus == 2) << round;
        if (g_appState.loginStatus == 2) {
            EXPECT_EQ(count, 0) << round;
        }
    }
}

} // namespace
