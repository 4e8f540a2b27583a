// The real client and the reference broker (pinewick-broker) on a private
// session bus (the test runs under dbus-run-session), logged in to the demo
// server: what a person asks the broker is answered by the client's helper.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/EventLoop.h"
#include "support/PageCipher.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";
const QString kBroker = QStringLiteral(PINEWICK_BIN_DIR "/pinewick-broker");

// The exit code and the broker's whole standard output and error for one run; answers are compared
// with their trailing newline, as in "4711\n".
struct Answer {
    int exitCode;
    std::string out;
    std::string err;
};

// One command-line question to the broker.
Answer Ask(const QStringList& args) {
    QProcess process;
    process.start(kBroker, args);
    // The result of WaitUntil is not checked, so a broker still running after 20000 ms gives
    // whatever exit code and output QProcess reports at that moment.
    WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

class BrokerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        InstallClient(folder);
    }
    // Stops a broker the test started, waiting up to 5 s, so it does not outlive the test or
    // answer the next one.
    void TearDown() override {
        if (broker.state() != QProcess::NotRunning) {
            broker.terminate();
            broker.waitForFinished(5000);
        }
    }

    void WriteConfig(int port) {
        folder.write("config.ini",
                     "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\nKEEPPASSWORD=1\r\n"
                     "ENCRYPTPASSWORD=" +
                         AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                         "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                         std::to_string(port) + "\r\nCONTEXT=oa\r\n");
    }

    // True only once the broker has printed a whole line beginning "serving ".
    bool StartBroker() {
        broker.start(kBroker, {QStringLiteral("serve")});
        return WaitForBroker("serving");
    }
    // Drains the broker's new output into brokerOutput, then scans the whole buffer for complete
    // lines that start with the word and a space. For example, "serving a\nregistered :1.5\nrev"
    // with "registered" gives {"registered :1.5"}; the unfinished "rev" is found only on a later
    // call.
    std::vector<std::string> BrokerLines(const std::string& word) {
        brokerOutput += broker.readAllStandardOutput().toStdString();
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = brokerOutput.find('\n', start)) != std::string::npos; start = end + 1)
            if (brokerOutput.compare(start, word.size() + 1, word + " ") == 0)
                lines.push_back(brokerOutput.substr(start, end - start));
        return lines;
    }
    // Polls for up to 30000 ms until at least count matching lines have been printed.
    bool WaitForBroker(const std::string& word, size_t count = 1) {
        return WaitUntil([&] { return BrokerLines(word).size() >= count; }, 30000);
    }

    ClientFolder folder;
    QProcess broker;
    // Keeps all output read so far, because each read empties QProcess's buffer.
    std::string brokerOutput;
};

} // namespace

TEST_F(BrokerEndToEndTest, TheBrokerAnswersFromTheLoggedInClientUntilACheckFindsItLoggedOut) {
    // The server hands out these values so the answers to "get 4" and "login-number" can be
    // checked.
    DemoServer server({"--login-value", "V-1", "--login-number", "4711"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ASSERT_TRUE(StartBroker()) << brokerOutput;
    ClientProcess client(folder);
    ASSERT_TRUE(WaitForBroker("registered")) << brokerOutput;

    EXPECT_EQ(Ask({"get", "3"}).out, server.baseUrl() + "\n");
    EXPECT_EQ(Ask({"get", "5"}).out, "Pinewick\n");
    EXPECT_EQ(Ask({"get", "4"}).out, "V-1\n");
    EXPECT_EQ(Ask({"login-number"}).out, "4711\n");
    // A kind the helper does not answer: exit code 1, and the error name and code reach standard
    // error.
    Answer unknown = Ask({"get", "2"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("org.pinewick.Error.E_NOTIMPL: 0x80004001"), std::string::npos)
        << unknown.err;
    // Once the information page is in, kind 1 is its single-sign-on path,
    // encrypted with the key the readers share.
    std::string sso;
    // Polled because the path exists only after the information page arrives; only the first
    // output line is decrypted, and polling stops once it holds DSESSIONID=.
    WaitUntil(
        [&] {
            Answer answer = Ask({"get", "1"});
            sso = DecryptPageText(answer.out.substr(0, answer.out.find('\n')),
                                  "Qw7rTz2LpX9vKm4Hs8Nd");
            return sso.find("DSESSIONID=") != std::string::npos;
        },
        30000);
    // rfind at position 0 returning 0 means the path starts with this prefix.
    EXPECT_EQ(sso.rfind("/login/corvane_sso_login.jsp?DSESSIONID=", 0), 0u) << sso;

    // The server forgets the session: the next check takes the helper back.
    server.endSessions();
    // F5 makes the client check at once, and that check finds the session gone.
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    ASSERT_TRUE(WaitForBroker("released")) << brokerOutput;
    std::string registered = BrokerLines("registered")[0];
    std::string revoked = BrokerLines("revoked")[0];
    // Everything after the first space must match, so the revoked helper is the one that was
    // registered.
    EXPECT_EQ(revoked.substr(revoked.find(' ')), registered.substr(registered.find(' ')));
    Answer none = Ask({"get", "5"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("no client has registered a helper"), std::string::npos) << none.err;

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
    EXPECT_FALSE(client.waitFor("msgbox", "", 10ms));
}

TEST_F(BrokerEndToEndTest, ShutdownTakesTheHelperBack) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ASSERT_TRUE(StartBroker()) << brokerOutput;
    ClientProcess client(folder);
    ASSERT_TRUE(WaitForBroker("registered")) << brokerOutput;
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
    ASSERT_TRUE(WaitForBroker("revoked")) << brokerOutput;
    // A single registration line means the client did not register again while shutting down.
    EXPECT_EQ(BrokerLines("registered").size(), 1u);
    // Gone with the client: nothing left to ask.
    WaitUntil([&] { return Ask({"list"}).out.empty(); }, 10000);
    EXPECT_EQ(Ask({"list"}).out, "");
}

TEST_F(BrokerEndToEndTest, WithoutABrokerTheClientLogsInChecksAndExitsQuietly) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    WriteConfig(server.port());
    ClientProcess client(folder);
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    // Counts newMessage requests: the first comes after login, the second from F5.
    auto checks = [](const std::vector<RecordedRequest>& requests) {
        long n = 0;
        for (auto& r : requests)
            n += r.param("method") == "newMessage";
        return n;
    };
    ASSERT_TRUE(server.waitForRequests([&](auto& r) { return checks(r) >= 1; }));
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    ASSERT_TRUE(server.waitForRequests([&](auto& r) { return checks(r) >= 2; }));
    // Exit code 2 here, unlike the 1 given when a running broker reports an error.
    EXPECT_EQ(Ask({"get", "5"}).exitCode, 2); // no broker runs
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
    EXPECT_FALSE(client.waitFor("msgbox", "", 10ms));
}
