// The web engine's own process, with the real client, the demo server and a
// real tray: it ends a few seconds after the frame is hidden, leaving one
// process that maps nothing of the engine; shown again, the frame has its
// page and the session, so a message opened from it reaches the server with
// the session's cookie; an engine that dies is replaced at the next load;
// and none outlives a client killed outright.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Patience.h"
#include "support/Processes.h"
#include "support/TrayHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "协同松鸣";

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The engine's process: the client's child that runs pinewick-browser.
pid_t EngineOf(pid_t client) {
    std::vector<pid_t> engines = ChildrenNamed(client, "pinewick-browse");
    for (pid_t engine : engines)
        if (!Gone(engine))
            return engine;
    return 0;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + ClientWait(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The CPU time a process has used so far, all its threads, in nanoseconds.
uint64_t CpuNanoseconds(pid_t pid) {
    uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks))
        total += std::strtoull(ReadText((task.path() / "schedstat").string()).c_str(), nullptr, 10);
    return total;
}

class BrowserProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(server.ok()) << server.error();
        InstallClient(folder);
        WriteAutoLoginConfig(folder, server.port());
        chmod(folder.file("config.ini").c_str(), 0600); // nothing to say of its mode
    }

    // What the client asked the server, without the engine's own requests
    // for the site's icon.
    size_t ProgramRequests() const {
        size_t n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.path != "/favicon.ico";
        return n;
    }

    // Starts the client, logged in with its first page loaded in the frame.
    std::unique_ptr<ClientProcess> StartLoggedIn() {
        auto client = std::make_unique<ClientProcess>(
            folder, std::vector<std::string>{}, std::map<std::string, std::string>{},
            std::vector<std::string>{}, ClientOptions{"", output});
        EXPECT_TRUE(client->waitFor("window", kMainTitle));
        EXPECT_TRUE(client->waitFor("document", server.baseUrl() + "/client.do"));
        return client;
    }

    DemoServer server{{"--initial-messages", "2"}};
    ClientFolder folder;
    std::string output = folder.file("output.txt");
};

} // namespace

TEST_F(BrowserProcessTest, HiddenTheEngineEndsAndShownAgainThePageKeepsItsSession) {
    TrayHost tray;
    ASSERT_TRUE(tray.ok()) << tray.error();
    auto client = StartLoggedIn();
    ASSERT_NE(EngineOf(client->pid()), 0) << "the page was loaded without an engine process";

    ASSERT_TRUE(ChooseInTheFirstMenu(kMainTitle, "x")) << "the 助手 menu did not open";
    ASSERT_TRUE(client->waitFor("browser-process", "end", 15s)) << "the engine stayed";
    EXPECT_TRUE(WaitUntil([&] { return ProcessTree(client->pid()).size() == 1; }, 5s))
        << ProcessTree(client->pid()).size() << " processes";
    const std::string maps = ReadText("/proc/" + std::to_string(client->pid()) + "/maps");
    EXPECT_EQ(maps.find("libQt6WebEngine"), std::string::npos) << "the client maps the engine";
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos) << "no maps were read";
    // Between checks it has let go of libcurl (with the libraries it brings)
    // and of the font files it drew with.
    auto mapped = [&](const std::vector<std::string>& names) {
        std::istringstream lines(ReadText("/proc/" + std::to_string(client->pid()) + "/maps"));
        for (std::string line; std::getline(lines, line);)
            for (const std::string& name : names)
                if (line.find(name) != std::string::npos)
                    return line;
        return std::string();
    };
    const std::vector<std::string> unneeded = {"/libcurl.so", "/libgnutls.so", ".ttf", ".ttc",
                                               ".otf"};
    EXPECT_TRUE(WaitUntil([&] { return mapped(unneeded).empty(); }, 10s))
        << "still mapped between checks: " << mapped(unneeded);
    // And it sleeps: no timer of its own or of Qt's wakes it to do anything
    // until the next check (3 minutes away).
    const uint64_t before = CpuNanoseconds(client->pid());
    std::this_thread::sleep_for(20s);
    EXPECT_LT(CpuNanoseconds(client->pid()) - before, 2'000'000u)
        << "the client used CPU between checks (nanoseconds)";

    // Shown again: the page comes back without asking the server, and it is
    // live: a message opened from it goes to the server with the session's
    // cookie, which outlived the process that received it.
    const size_t requests = ProgramRequests();
    int live = 0;
    for (const JournalLine& line : client->journal())
        live += line.kind == "browser" && line.a == "live";
    std::optional<ScreenWindow> icon = tray.waitForIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    ClickOnScreen(icon->centerX(), icon->centerY(), 1, 2);
    ASSERT_TRUE(client->waitFor("browser", "live", 10s, live + 1)) << "the page did not come back";
    EXPECT_EQ(ProgramRequests(), requests) << "shown again by asking the server";
    // The keys come as a user's would, a moment after the page appears: the
    // engine takes keys once its newly shown view has the focus, which on a
    // busy machine can be some milliseconds after the page is on screen.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"Tab", "Return"}));
    ASSERT_TRUE(client->waitFor("reader", "", 10s)) << "the message did not open";
    std::optional<RecordedRequest> opened;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const RecordedRequest& r : server.requests())
                if (r.path == "/oa/message")
                    opened = r;
            return opened.has_value();
        },
        10s));
    EXPECT_NE(opened->header("Cookie").value_or("").find("OASESSION="), std::string::npos)
        << "the message was asked for without the session";
    EXPECT_EQ(ReadText(output), "") << "a normal run prints nothing";
}

TEST_F(BrowserProcessTest, AnEngineThatDiesIsReplacedAtTheNextLoad) {
    auto client = StartLoggedIn();
    const pid_t engine = EngineOf(client->pid());
    ASSERT_NE(engine, 0);
    kill(engine, SIGKILL);
    ASSERT_TRUE(client->waitFor("browser-process", "lost", 10s));
    EXPECT_TRUE(client->running());

    // F5 checks at once and loads the page again, in a new process.
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    ASSERT_TRUE(client->waitFor("document", server.baseUrl() + "/client.do", 20s, 2))
        << "the next load did not come";
    const pid_t next = EngineOf(client->pid());
    EXPECT_NE(next, 0);
    EXPECT_NE(next, engine);
    EXPECT_TRUE(Gone(engine)) << "the killed engine was left a zombie";
    const std::string printed = ReadText(output);
    EXPECT_EQ(Count(printed, "process ended by itself"), 1u) << printed;
}

TEST_F(BrowserProcessTest, AHungEngineIsEndedAndReplaced) {
    auto client = StartLoggedIn();
    const pid_t engine = EngineOf(client->pid());
    ASSERT_NE(engine, 0);
    kill(engine, SIGSTOP); // it answers nothing from now on
    ASSERT_TRUE(client->waitFor("browser-process", "lost", 30s)) << "the hung engine stayed";
    EXPECT_TRUE(Gone(engine));
    EXPECT_NE(ReadText(output).find("stopped answering"), std::string::npos) << ReadText(output);
    ASSERT_TRUE(ClientProcess::pressKeys(kMainTitle, {"F5"}));
    EXPECT_TRUE(client->waitFor("document", server.baseUrl() + "/client.do", 20s, 2));
}

TEST_F(BrowserProcessTest, NoEngineOutlivesAKilledClient) {
    auto client = StartLoggedIn();
    std::vector<pid_t> tree = ProcessTree(client->pid());
    ASSERT_GT(tree.size(), 1u);
    kill(client->pid(), SIGKILL);
    EXPECT_EQ(client->waitExit(), 128 + SIGKILL);
    for (pid_t pid : tree)
        EXPECT_TRUE(WaitUntil([&] { return Gone(pid); }, 5s))
            << ReadText("/proc/" + std::to_string(pid) + "/cmdline") << " outlived the client";
}
