// The helper broker connection over a private session bus (the test runs
// under dbus-run-session): the client's ConnectBroker and DisconnectBroker
// against a test broker written from the published contract, the helper
// object reached with gdbus as any other program reaches it.
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "bridge/PinewickProxyImpl.h"
#include "com/ComTestSeams.h"
#include "protocol/ServerInfo.h"
#include "support/EventLoop.h"
#include "support/FrameFixture.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <memory>

using namespace pinewick::test;

namespace {

const QString kBrokerName = QStringLiteral("org.pinewick.HelperBroker");

QString ClientName() { return QDBusConnection::sessionBus().baseService(); }

bool BrokerNameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kBrokerName).value();
}

// The test broker as a child process, its log lines read as they come.
class TestBroker {
public:
    explicit TestBroker(const QStringList& options = {}) {
        m_process.start(QStringLiteral(PINEWICK_TEST_HELPER_BROKER), options);
        m_ok = WaitUntil([&] { return HasLine(QStringLiteral("ready")); }, 10000);
    }
    ~TestBroker() { Kill(); }
    bool ok() const { return m_ok; }

    QStringList Lines() {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList LinesStarting(const QString& word) {
        QStringList matching;
        for (const QString& line : Lines())
            if (line.startsWith(word + QLatin1Char(' ')))
                matching << line;
        return matching;
    }
    bool HasLine(const QString& word) { return !LinesStarting(word).isEmpty(); }
    bool WaitForLine(const QString& word, int count = 1) {
        return WaitUntil([&] { return LinesStarting(word).size() >= count; }, 10000);
    }
    void Kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        WaitUntil([] { return !BrokerNameOwned(); }, 5000);
    }

private:
    QProcess m_process;
    QString m_output;
    bool m_ok = false;
};

struct GdbusResult {
    int exitCode;
    QString output; // standard output, or standard error on failure
};

// gdbus call on the client's helper, the client serving it meanwhile.
GdbusResult CallHelper(const QString& path, const QString& method, const QStringList& args = {}) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                            ClientName(), QStringLiteral("--object-path"), path, QStringLiteral("--method"),
                            QStringLiteral("org.pinewick.Helper1.") + method} +
                    args);
    WaitUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 15000);
    return {gdbus.exitCode(), QString::fromUtf8(gdbus.exitCode() == 0 ? gdbus.readAllStandardOutput()
                                                                       : gdbus.readAllStandardError())
                                  .trimmed()};
}

// The path of a "register"/"revoke" line: "<word> <sender> <path>".
QString PathOf(const QString& line) { return line.section(QLatin1Char(' '), 2, 2); }
QString SenderOf(const QString& line) { return line.section(QLatin1Char(' '), 1, 1); }

class BrokerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        CoInitialize(nullptr);
        g_appState.loginStatus = 1;
        g_appState.server = u"oa.example";
        g_appState.port = 7890;
        g_appState.context = u"oa";
    }
    void TearDown() override {
        theApp.DisconnectBroker();
        WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000);
        CoUninitialize();
        g_appState.loginStatus = 0;
    }
};

} // namespace

TEST_F(BrokerConnectionTest, WithoutABrokerNothingConnectsAndNothingIsShown) {
    ASSERT_FALSE(BrokerNameOwned());
    EXPECT_EQ(theApp.ConnectBroker(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(theApp.m_pBroker, nullptr);
    EXPECT_EQ(theApp.m_pHelper, nullptr);
    EXPECT_TRUE(platform::test::ExportedObjects().empty());
    theApp.DisconnectBroker(); // nothing to take back
}

TEST_F(BrokerConnectionTest, TwoConnectionsMakeOneRegistrationOfAHelperOthersCanCall) {
    TestBroker broker;
    ASSERT_TRUE(broker.ok());
    EXPECT_EQ(theApp.ConnectBroker(), S_OK);
    CPinewickProxyImpl* helper = theApp.m_pHelper;
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(theApp.ConnectBroker(), S_OK);
    EXPECT_EQ(theApp.m_pHelper, helper);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("register")));
    WaitUntil([] { return false; }, 300);
    QStringList registered = broker.LinesStarting(QStringLiteral("register"));
    ASSERT_EQ(registered.size(), 1);
    EXPECT_EQ(SenderOf(registered[0]), ClientName());
    const QString path = PathOf(registered[0]);
    EXPECT_TRUE(path.startsWith(QStringLiteral("/org/pinewick/Helper/"))) << path.toStdString();

    // Any program of the user reaches the helper; each call reads the
    // client's state of that moment.
    EXPECT_EQ(CallHelper(path, QStringLiteral("GetValue"), {QStringLiteral("5")}).output,
              QStringLiteral("('Pinewick',)"));
    EXPECT_EQ(CallHelper(path, QStringLiteral("GetValue"), {QStringLiteral("3")}).output,
              QStringLiteral("('http://oa.example:7890/oa',)"));
    theApp.m_nLoginValue = 42;
    EXPECT_EQ(CallHelper(path, QStringLiteral("GetLoginNumber")).output, QStringLiteral("(42,)"));
    g_appState.loginStatus = 0;
    GdbusResult loggedOut = CallHelper(path, QStringLiteral("GetValue"), {QStringLiteral("3")});
    EXPECT_NE(loggedOut.exitCode, 0);
    EXPECT_TRUE(loggedOut.output.contains(QStringLiteral("org.pinewick.Error.E_FAIL: 0x80004005")))
        << loggedOut.output.toStdString();
    g_appState.loginStatus = 1;
    GdbusResult unknownKind = CallHelper(path, QStringLiteral("GetValue"), {QStringLiteral("2")});
    EXPECT_TRUE(unknownKind.output.contains(QStringLiteral("org.pinewick.Error.E_NOTIMPL: 0x80004001")))
        << unknownKind.output.toStdString();
    GdbusResult reserved = CallHelper(path, QStringLiteral("Reserved"), {QStringLiteral("7")});
    EXPECT_TRUE(reserved.output.contains(QStringLiteral("org.pinewick.Error.E_NOTIMPL")));

    // Only the broker holds a reference to give back.
    GdbusResult stranger = CallHelper(path, QStringLiteral("Release"));
    EXPECT_TRUE(stranger.output.contains(QStringLiteral("org.pinewick.Error.E_ACCESSDENIED")))
        << stranger.output.toStdString();
    auto exported = platform::test::ExportedObjects();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].path, path.toStdString());
    ASSERT_EQ(exported[0].holders.size(), 1u);
    EXPECT_EQ(exported[0].holders[0].second, 1);
}

TEST_F(BrokerConnectionTest, DisconnectRevokesTheSameHelperAndTheNextConnectionHandsANewOne) {
    TestBroker broker;
    ASSERT_TRUE(broker.ok());
    ASSERT_EQ(theApp.ConnectBroker(), S_OK);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("register")));
    const QString first = broker.LinesStarting(QStringLiteral("register"))[0];

    theApp.DisconnectBroker();
    EXPECT_EQ(theApp.m_pBroker, nullptr);
    EXPECT_EQ(theApp.m_pHelper, nullptr);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("release")));
    const QString revoked = broker.LinesStarting(QStringLiteral("revoke"))[0];
    EXPECT_EQ(SenderOf(revoked), SenderOf(first));
    EXPECT_EQ(PathOf(revoked), PathOf(first));
    EXPECT_TRUE(broker.LinesStarting(QStringLiteral("release"))[0].endsWith(QStringLiteral(" ok")));
    // The broker's release was the helper's last reference.
    EXPECT_TRUE(WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000));
    EXPECT_NE(CallHelper(PathOf(first), QStringLiteral("GetValue"), {QStringLiteral("5")}).exitCode, 0);

    // Security was set by the first connection of the process; a later one
    // is told so and goes on.
    ASSERT_EQ(theApp.ConnectBroker(), S_OK);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("register"), 2));
    const QString second = broker.LinesStarting(QStringLiteral("register"))[1];
    EXPECT_NE(PathOf(second), PathOf(first));
    EXPECT_GE(platform::test::SecurityCallCount(), 2);
    EXPECT_EQ(platform::test::LastSecurityResult(), RPC_E_TOO_LATE);
}

TEST_F(BrokerConnectionTest, AHelperLivesWhileTheBrokerHoldsItAndGoesWhenTheBrokerLeaves) {
    auto broker = std::make_unique<TestBroker>(QStringList{QStringLiteral("--keep")});
    ASSERT_TRUE(broker->ok());
    ASSERT_EQ(theApp.ConnectBroker(), S_OK);
    CPinewickProxyImpl* helper = theApp.m_pHelper;
    helper->AddRef(); // the test's own reference, to watch the count
    ASSERT_TRUE(broker->WaitForLine(QStringLiteral("register")));
    const QString path = PathOf(broker->LinesStarting(QStringLiteral("register"))[0]);

    theApp.DisconnectBroker();
    ASSERT_TRUE(broker->WaitForLine(QStringLiteral("revoke")));
    // The client dropped its reference; the broker still holds one.
    EXPECT_EQ(helper->AddRef(), 3u);
    helper->Release();
    EXPECT_EQ(CallHelper(path, QStringLiteral("GetValue"), {QStringLiteral("5")}).output,
              QStringLiteral("('Pinewick',)"));

    broker.reset(); // killed: it leaves the bus without releasing
    EXPECT_TRUE(WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000));
    EXPECT_EQ(helper->Release(), 0u);
}

TEST_F(BrokerConnectionTest, ABrokerThatRefusesTheHelperGivesItsReferenceBackAtOnce) {
    TestBroker broker({QStringLiteral("--refuse")});
    ASSERT_TRUE(broker.ok());
    EXPECT_EQ(theApp.ConnectBroker(), E_ACCESSDENIED);
    // Connected all the same: the result of the hand-over is not looked at.
    EXPECT_NE(theApp.m_pBroker, nullptr);
    EXPECT_NE(theApp.m_pHelper, nullptr);
    EXPECT_TRUE(platform::test::ExportedObjects().empty());
}

TEST_F(BrokerConnectionTest, ABrokerWithoutTheBrokerInterfaceIsNotConnected) {
    TestBroker broker({QStringLiteral("--other-interface")});
    ASSERT_TRUE(broker.ok());
    EXPECT_EQ(theApp.ConnectBroker(), E_NOINTERFACE);
    EXPECT_EQ(theApp.m_pBroker, nullptr);
    EXPECT_EQ(theApp.m_pHelper, nullptr);
}

TEST_F(BrokerConnectionTest, ABrokerThatDoesNotAnswerHoldsTheClientForSecondsOnly) {
    TestBroker broker({QStringLiteral("--hang"), QStringLiteral("60")});
    ASSERT_TRUE(broker.ok());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(theApp.ConnectBroker(), RPC_E_TIMEOUT);
    EXPECT_LT(timer.elapsed(), 10000);
    // It may still take the helper when it wakes: the reference stays with
    // it until it releases it or leaves the bus.
    EXPECT_EQ(platform::test::ExportedObjects().size(), 1u);
    theApp.DisconnectBroker();
    broker.Kill();
    EXPECT_TRUE(WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000));
}

TEST_F(BrokerConnectionTest, ABrokerThatCallsTheHelperBeforeAnsweringIsServedMeanwhile) {
    TestBroker broker({QStringLiteral("--call-back")});
    ASSERT_TRUE(broker.ok());
    EXPECT_EQ(theApp.ConnectBroker(), S_OK);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("callback")));
    EXPECT_EQ(broker.LinesStarting(QStringLiteral("callback"))[0], QStringLiteral("callback Pinewick"));
}

TEST_F(BrokerConnectionTest, CallsQueuedBehindTheLastReleaseFindNoObject) {
    TestBroker broker({QStringLiteral("--release-then-call")});
    ASSERT_TRUE(broker.ok());
    ASSERT_EQ(theApp.ConnectBroker(), S_OK);
    theApp.DisconnectBroker(); // the broker's reference is now the last one
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("after-release")));
    EXPECT_TRUE(broker.LinesStarting(QStringLiteral("release"))[0].endsWith(QStringLiteral(" ok")));
    EXPECT_EQ(broker.LinesStarting(QStringLiteral("after-release"))[0],
              QStringLiteral("after-release org.freedesktop.DBus.Error.UnknownObject"));
}

TEST_F(BrokerConnectionTest, ABrokerThatCannotDescribeItselfInTimeIsNotWaitedForLong) {
    TestBroker broker({QStringLiteral("--hang-introspect"), QStringLiteral("60")});
    ASSERT_TRUE(broker.ok());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(theApp.ConnectBroker(), RPC_E_TIMEOUT);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(theApp.m_pBroker, nullptr);
    EXPECT_TRUE(platform::test::ExportedObjects().empty());
}

// The checks' results, as the running client meets them, with the real frame
// and view: a check made while logged in connects, one made while logged out
// takes the helper back, and the next good check hands over a new one.
class CheckResultBrokerTest : public FrameFixture {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        FrameFixture::SetUp();
        if (IsSkipped())
            return;
        CoInitialize(nullptr);
    }
    void TearDown() override {
        theApp.DisconnectBroker();
        WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000);
        CoUninitialize();
        FrameFixture::TearDown();
    }
};

TEST_F(CheckResultBrokerTest, ChecksConnectOnceDisconnectWhenLoggedOutAndConnectAnew) {
    TestBroker broker;
    ASSERT_TRUE(broker.ok());
    g_appState.loginStatus = 1;
    ShowCheckResult(0, 1);
    ShowCheckResult(3, 1);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("register")));
    g_appState.loginStatus = 0;
    ShowCheckResult(0, 0);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("release")));
    EXPECT_EQ(theApp.m_pBroker, nullptr);
    g_appState.loginStatus = 1;
    ShowCheckResult(0, 1);
    ASSERT_TRUE(broker.WaitForLine(QStringLiteral("register"), 2));
    QStringList registered = broker.LinesStarting(QStringLiteral("register"));
    ASSERT_EQ(registered.size(), 2);
    EXPECT_NE(PathOf(registered[1]), PathOf(registered[0]));
    EXPECT_EQ(PathOf(broker.LinesStarting(QStringLiteral("revoke"))[0]), PathOf(registered[0]));
}

TEST(BrokerActivationTest, TheBusStartsTheBrokerOnDemand) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus->activatableServiceNames().value().contains(kBrokerName))
        GTEST_SKIP() << "needs a bus that can start the test broker (see tests/dbus)";
    ASSERT_FALSE(BrokerNameOwned());
    CoInitialize(nullptr);
    g_appState.loginStatus = 1;
    EXPECT_EQ(theApp.ConnectBroker(), S_OK);
    EXPECT_TRUE(BrokerNameOwned());
    auto exported = platform::test::ExportedObjects();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].holders[0].first,
              bus->serviceOwner(kBrokerName).value().toStdString());
    theApp.DisconnectBroker();
    EXPECT_TRUE(WaitUntil([] { return platform::test::ExportedObjects().empty(); }, 5000));
    g_appState.loginStatus = 0;
    CoUninitialize();
    // The bus started it; it would outlive the bus and hold the test's output.
    uint pid = bus->servicePid(kBrokerName).value();
    if (pid != 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}
