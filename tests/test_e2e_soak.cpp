// A day of checks in minutes: the real client checks every 250 ms (a minute
// of its timers lasts 250 ms here) against the demo server, loading the
// information page after each check, while new messages keep coming and the
// server goes away and comes back every 200 checks. After the first hundred
// checks and at the end it measures the process tree (PSS, file descriptors,
// threads, live timers, CPU per check): nothing may grow.
//
// PINEWICK_SOAK_CYCLES sets the number of checks (300 by default, the short
// run of CI); tools/bench/soak.sh runs thousands and prints the figures.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/HostileFront.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

// The process and its descendants (children of any of its threads).
std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (dir == nullptr)
            continue;
        while (dirent* task = readdir(dir)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream children(tasks + "/" + task->d_name + "/children");
            pid_t child;
            while (children >> child)
                tree.push_back(child);
        }
        closedir(dir);
    }
    return tree;
}

long Field(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0)
            return std::atol(line.c_str() + name.size());
    return 0;
}

struct Sample {
    long checks = 0;
    long pssKiB = 0;    // the whole tree
    long processes = 0;
    long fds = 0;       // the client process
    long threads = 0;   // the client process
    long timers = -1;   // live timers, from the journal
    long cpuTicks = 0;  // the whole tree, user and system
};

Sample Measure(const ClientProcess& client, long checks) {
    Sample s;
    s.checks = checks;
    for (pid_t pid : ProcessTree(client.pid())) {
        const std::string proc = "/proc/" + std::to_string(pid);
        s.pssKiB += Field(proc + "/smaps_rollup", "Pss:");
        ++s.processes;
        std::ifstream stat(proc + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        long user = 0, system = 0;
        fields >> user >> system;
        s.cpuTicks += user + system;
    }
    const std::string proc = "/proc/" + std::to_string(client.pid());
    if (DIR* dir = opendir((proc + "/fd").c_str())) {
        while (readdir(dir) != nullptr)
            ++s.fds;
        closedir(dir);
        s.fds -= 2; // . and ..
    }
    s.threads = Field(proc + "/status", "Threads:");
    for (const JournalLine& line : client.journal())
        if (line.kind == "timers")
            s.timers = std::atol(line.a.c_str());
    return s;
}

std::string Describe(const Sample& s) {
    std::ostringstream out;
    out << "after " << s.checks << " checks: " << s.pssKiB / 1024 << " MiB PSS in " << s.processes
        << " processes, " << s.fds << " fds, " << s.threads << " threads, " << s.timers
        << " timers, " << s.cpuTicks << " CPU ticks";
    return out.str();
}

long Checks(const ClientProcess& client) {
    long n = 0;
    for (const JournalLine& line : client.journal())
        n += line.kind == "tray" && line.a.rfind("modify ", 0) == 0;
    return n;
}

} // namespace

TEST(Soak, ThousandsOfChecksGrowNothing) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const char* wanted = std::getenv("PINEWICK_SOAK_CYCLES");
    const long cycles = wanted ? std::max(150L, std::atol(wanted)) : 300;

    ClientFolder folder;
    InstallClient(folder);
    DemoServer demo({"--first-message-seconds", "1", "--message-interval-seconds", "2"});
    ASSERT_TRUE(demo.ok()) << demo.error();
    HostileFront front(demo.port());
    ASSERT_TRUE(front.ok());
    folder.write("config.ini",
                 "[PINEWICK]\r\nINTERVAL=1\r\nSOUND=0\r\n[LOGININFO]\r\nUSERNAME=user01\r\n"
                 "AUTHMODE=0\r\nKEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
                     AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                     "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                     std::to_string(front.port()) + "\r\nCONTEXT=oa\r\n");
    ClientProcess client(folder, {},
                         {{"PINEWICK_MINUTE_MS", "250"}, {"PINEWICK_INTERNET_TIMEOUTS", "2000,2000,5000"}});
    ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "the main window was not shown";

    std::optional<Sample> first;
    long checks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cycles) * 2 / 3 + 60s;
    while ((checks = Checks(client)) < cycles) {
        ASSERT_TRUE(client.running()) << "the client ended after " << checks << " checks";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << checks << " checks";
        // The server goes away for 20 checks out of every 200.
        front.listen(checks % 200 < 180 || checks + 20 >= cycles);
        if (!first && checks >= 100)
            first = Measure(client, checks);
        std::this_thread::sleep_for(200ms);
    }
    const Sample last = Measure(client, checks);
    ASSERT_TRUE(first);
    std::printf("soak: %s\nsoak: %s\n", Describe(*first).c_str(), Describe(last).c_str());
    std::printf("soak: %.2f ms of CPU per check between them\n",
                (last.cpuTicks - first->cpuTicks) * 1000.0 / sysconf(_SC_CLK_TCK) /
                    static_cast<double>(last.checks - first->checks));

    EXPECT_TRUE(client.running());
    // A moment's connection or pipe may be open when either is measured; a
    // leak grows with the checks.
    EXPECT_LE(last.fds, first->fds + 3) << "file descriptors leak";
    EXPECT_EQ(last.timers, first->timers) << "timers leak";
    EXPECT_LE(last.threads, first->threads + 2) << "threads leak";
    EXPECT_EQ(last.processes, first->processes);
    // Within 10% over a long run; in a short one the page's engine is still
    // filling its caches.
    const double allowed = cycles >= 1000 ? 1.10 : 1.5;
    EXPECT_LE(last.pssKiB, static_cast<long>(first->pssKiB * allowed)) << "memory grows";
    // Online at the end, with the page of the last check.
    EXPECT_GE(front.count("method=checkInfo"), cycles / 2);
}
