// The real client checks at once when the machine is back: after a resume
// from suspend once the network is up (not before, which would only find the
// server unreachable), and when the network returns after it was lost.
// logind and NetworkManager are played on a private system bus; the session
// bus is private too (dbus-run-session). Without the services the client
// waits for its timer as before.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

// A private bus standing in for the system bus, and the two services on it.
class SystemBus {
public:
    explicit SystemBus(const std::vector<std::string>& serviceArgs) {
        FILE* daemon = popen("dbus-daemon --session --print-address=1 --print-pid=1 --fork "
                             "--nopidfile 2>/dev/null",
                             "r");
        if (daemon == nullptr)
            return;
        char line[512] = {};
        if (fgets(line, sizeof line, daemon) != nullptr)
            m_address = std::string(line, strcspn(line, "\n"));
        if (fgets(line, sizeof line, daemon) != nullptr)
            m_daemon = static_cast<pid_t>(atoi(line));
        pclose(daemon);
        if (m_address.empty() || m_daemon <= 0)
            return;
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_services = fork();
        if (m_services == 0) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            std::vector<char*> argv{const_cast<char*>("system_services")};
            for (const std::string& a : serviceArgs)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(PINEWICK_FAKE_SYSTEM_SERVICES, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_input = in[1];
        char ready[16] = {};
        m_ready = read(out[0], ready, sizeof ready) > 0;
        close(out[0]);
    }
    ~SystemBus() {
        if (m_input >= 0)
            close(m_input);
        if (m_services > 0) {
            kill(m_services, SIGTERM);
            waitpid(m_services, nullptr, 0);
        }
        if (m_daemon > 0)
            kill(m_daemon, SIGTERM);
    }
    bool ok() const { return m_ready; }
    const std::string& address() const { return m_address; }
    void say(const std::string& command) const {
        std::string line = command + "\n";
        EXPECT_EQ(write(m_input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

private:
    std::string m_address;
    pid_t m_daemon = -1, m_services = -1;
    int m_input = -1;
    bool m_ready = false;
};

class BackOnlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
            GTEST_SKIP() << "needs a private session bus (run under dbus-run-session)";
        InstallClient(folder);
        ASSERT_TRUE(server.ok()) << server.error();
        // The default three minutes between checks: any check the test sees
        // comes from the client's start or from the machine coming back.
        WriteAutoLoginConfig(folder, server.port());
    }
    size_t Checks() const {
        size_t n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.param("method") == std::optional<std::string>("newMessage");
        return n;
    }
    bool WaitForChecks(size_t n, std::chrono::milliseconds timeout) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (Checks() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return Checks() >= n;
    }
    ClientFolder folder;
    DemoServer server;
};

TEST_F(BackOnlineTest, AResumeChecksOnceTheNetworkIsUpAndAReturnedNetworkChecksAtOnce) {
    SystemBus bus({});
    ASSERT_TRUE(bus.ok());
    ClientProcess client(folder, {}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(WaitForChecks(1, 20s));
    ASSERT_TRUE(client.waitFor("network", "70"));

    // Asleep; awake, but the network is still coming up: no check yet.
    bus.say("sleep");
    bus.say("state 10");
    bus.say("resume");
    bus.say("state 40");
    ASSERT_TRUE(client.waitFor("network", "40"));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(Checks(), 1u) << "checked before the network was up";

    // The network is up: a check within seconds.
    auto upAt = std::chrono::steady_clock::now();
    bus.say("state 70");
    EXPECT_TRUE(WaitForChecks(2, 10s)) << "no check after the resume";
    EXPECT_LT(std::chrono::steady_clock::now() - upAt, 5s);

    // Lost and back while awake: another check.
    bus.say("state 20");
    ASSERT_TRUE(client.waitFor("network", "20"));
    bus.say("state 60");
    EXPECT_TRUE(WaitForChecks(3, 10s)) << "no check after the network's return";

    // A state that only repeats "up" is no return.
    bus.say("state 70");
    ASSERT_TRUE(client.waitFor("network", "70", 10s, 3));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(Checks(), 3u);

    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(BackOnlineTest, WithoutNetworkManagerAResumeChecksAfterAFewSeconds) {
    SystemBus bus({"--no-network"});
    ASSERT_TRUE(bus.ok());
    ClientProcess client(folder, {}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(WaitForChecks(1, 20s));
    // Nothing on this bus says when the client has begun to listen (it joins
    // once its event loop runs, which on a loaded machine can come after the
    // first check): the machine sleeps and wakes until the client hears it.
    bool heard = false;
    for (int i = 0; i < 40 && !heard; ++i) {
        bus.say("sleep");
        bus.say("resume");
        heard = client.waitFor("power", "resume", 500ms).has_value();
    }
    ASSERT_TRUE(heard);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Checks(), 1u) << "checked before the network had a chance";
    EXPECT_TRUE(WaitForChecks(2, 10s)) << "no check after the resume";
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(BackOnlineTest, WithNeitherServiceNothingChanges) {
    SystemBus bus({"--no-network", "--no-login"});
    ASSERT_TRUE(bus.ok());
    ClientProcess client(folder, {}, {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle));
    ASSERT_TRUE(WaitForChecks(1, 20s));
    // Signals from a name that is not logind are not logind's.
    bus.say("resume");
    std::this_thread::sleep_for(7s);
    EXPECT_EQ(Checks(), 1u);
    EXPECT_TRUE(client.running());
    client.terminate();
    EXPECT_EQ(client.waitExit(), 0);
}

} // namespace
