// Start-up and shutdown of the real executable on the test's X display.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoginCaption = "松鸣登录";
const std::string kRunFailed = "运行失败";
// The journal writes line breaks of message texts as spaces.
const std::string kAlreadyRunning = "松鸣已经运行？  不能同时运行多个松鸣。";
const std::string kIniFailed = "初始化文件不存在或不能创建！";

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
    }
    ClientFolder folder;
};

int heightOf(const JournalLine& dialog) {
    size_t x = dialog.b.find('x');
    return x == std::string::npos ? -1 : std::atoi(dialog.b.c_str() + x + 1);
}

} // namespace

TEST_F(StartupTest, FirstRunCreatesAnEmptyPrivateConfigAndOpensTheDialogExpanded) {
    int expandedHeight;
    {
        ClientProcess client(folder);
        auto dialog = client.waitFor("dialog", kLoginCaption);
        ASSERT_TRUE(dialog) << "the login dialog did not open";
        expandedHeight = heightOf(*dialog);
        ASSERT_TRUE(folder.exists("config.ini"));
        EXPECT_EQ(folder.read("config.ini"), "");
        struct stat st {};
        ASSERT_EQ(stat(folder.file("config.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(client.waitFor("title", "协同松鸣", 1s));
        // The browser starts while the user fills in the dialog.
        EXPECT_TRUE(client.waitFor("browser", "start", 10s));

        ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Escape"}));
        EXPECT_EQ(client.waitExit(), 0);
        for (const JournalLine& line : client.journal())
            EXPECT_NE(line.kind, "msgbox") << line.a << " " << line.b;
    }
    // The file exists now: the next start opens the dialog collapsed.
    ClientProcess again(folder);
    auto dialog = again.waitFor("dialog", kLoginCaption);
    ASSERT_TRUE(dialog);
    EXPECT_LT(heightOf(*dialog), expandedHeight);
    ClientProcess::pressKeys(kLoginCaption, {"Escape"});
    EXPECT_EQ(again.waitExit(), 0);
}

TEST_F(StartupTest, ASecondCopyIsRefusedAndTheFirstGoesOn) {
    folder.write("config.ini", "[LOGININFO]\r\nUSERNAME=user01\r\n");
    ClientProcess first(folder);
    ASSERT_TRUE(first.waitFor("dialog", kLoginCaption));

    ClientProcess second(folder);
    auto box = second.waitFor("msgbox", kRunFailed);
    ASSERT_TRUE(box) << "the second copy showed no message";
    EXPECT_EQ(box->b, kAlreadyRunning);
    // A copy on its way out starts no browser while its box waits.
    EXPECT_FALSE(second.waitFor("browser", "start", 1500ms));
    ASSERT_TRUE(ClientProcess::pressKeys(kRunFailed, {"Return"}));
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_FALSE(second.waitFor("dialog", "", 100ms));

    EXPECT_TRUE(first.running());
    first.terminate();
    EXPECT_EQ(first.waitExit(), 0);
}

TEST_F(StartupTest, AConfigThatCanNeitherBeOpenedNorCreatedEndsStartUp) {
    std::filesystem::create_directory(folder.file("config.ini"));
    ClientProcess client(folder);
    auto box = client.waitFor("msgbox", kRunFailed);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->b, kIniFailed);
    EXPECT_FALSE(client.waitFor("browser", "start", 1500ms));
    ASSERT_TRUE(ClientProcess::pressKeys(kRunFailed, {"Return"}));
    EXPECT_EQ(client.waitExit(), 0);
    EXPECT_FALSE(client.waitFor("dialog", "", 100ms));
    EXPECT_FALSE(client.waitFor("browser", "start", 0ms));
}

TEST_F(StartupTest, EmbeddingStartsWithoutWindowConfigurationOrLogin) {
    for (const char* flag : {"/Embedding", "-automation"}) {
        ClientProcess client(folder, {flag});
        // Also where there is no display at all.
        ClientProcess headless(
            folder, {flag},
            {{"DISPLAY", ClientProcess::kUnset}, {"WAYLAND_DISPLAY", ClientProcess::kUnset}});
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(client.running()) << flag;
        EXPECT_TRUE(client.journal().empty()) << flag;
        EXPECT_FALSE(folder.exists("config.ini")) << flag;
        client.terminate();
        EXPECT_EQ(client.waitExit(), 0) << flag;
        EXPECT_TRUE(headless.running()) << flag;
        headless.terminate();
        EXPECT_EQ(headless.waitExit(), 0) << flag;
    }
}

TEST_F(StartupTest, RegistrationSwitchesEndAtOnceWithoutAWindow) {
    // The type library's descriptions go to the D-Bus interfaces folder: the
    // user's, or the system's for root. Both are temporary here.
    TempDir data("pinewick-data");
    std::map<std::string, std::string> env{{"XDG_DATA_HOME", data.file("user")},
                                           {"PINEWICK_SYSTEM_DATA_DIR", data.file("system")}};
    const std::string interfaces =
        data.file(geteuid() == 0 ? "system" : "user") + "/dbus-1/interfaces";
    const std::string helper = interfaces + "/org.pinewick.Helper1.xml";
    const std::string broker = interfaces + "/org.pinewick.HelperBroker1.xml";

    // No window is needed: from a terminal over SSH or a package's script
    // there is no display at all.
    env["DISPLAY"] = ClientProcess::kUnset;
    env["WAYLAND_DISPLAY"] = ClientProcess::kUnset;

    // Without pinewick.tlb beside the executable there is nothing to do.
    for (const char* flag : {"/Register", "-regserver", "/Unregister", "-UNREGSERVER"}) {
        ClientProcess client(folder, {flag}, env);
        EXPECT_EQ(client.waitExit(10s), 0) << flag;
        EXPECT_TRUE(client.journal().empty()) << flag;
        EXPECT_FALSE(folder.exists("config.ini")) << flag;
        EXPECT_FALSE(std::filesystem::exists(data.file("user"))) << flag;
        EXPECT_FALSE(std::filesystem::exists(data.file("system"))) << flag;
    }

    std::filesystem::copy_file(BuiltBinDir() + "/pinewick.tlb", folder.file("pinewick.tlb"));
    {
        ClientProcess client(folder, {"/RegServer"}, env);
        EXPECT_EQ(client.waitExit(10s), 0);
        EXPECT_TRUE(client.journal().empty());
    }
    EXPECT_NE(ReadBytes(helper).find("<method name=\"GetValue\">"), std::string::npos);
    EXPECT_NE(ReadBytes(broker).find("<method name=\"Register\">"), std::string::npos);
    EXPECT_FALSE(folder.exists("config.ini"));
    {
        ClientProcess client(folder, {"/UnregServer"}, env);
        EXPECT_EQ(client.waitExit(10s), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(helper));
    EXPECT_FALSE(std::filesystem::exists(broker));
}

TEST_F(StartupTest, ALanguageLibraryReplacesTitleAndMessages) {
    std::filesystem::copy_file(std::string(PINEWICK_TEST_LIB_DIR) + "/lang/0x0409.so",
                               folder.file("0x0409.so"));
    std::filesystem::create_directory(folder.file("config.ini"));
    ClientProcess client(folder, {}, {{"LC_ALL", ""}, {"LC_MESSAGES", "en_US.UTF-8"}});
    EXPECT_TRUE(client.waitFor("title", "Pinewick Collaboration"));
    auto box = client.waitFor("msgbox", "Start failed");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->b, "The configuration file is missing and cannot be created!");
    ASSERT_TRUE(ClientProcess::pressKeys("Start failed", {"Return"}));
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(StartupTest, WithoutALibraryForTheLanguageTheOwnTextsStay) {
    std::filesystem::copy_file(std::string(PINEWICK_TEST_LIB_DIR) + "/lang/0x0409.so",
                               folder.file("0x0409.so"));
    std::filesystem::create_directory(folder.file("config.ini"));
    ClientProcess client(folder, {}, {{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN.UTF-8"}});
    EXPECT_TRUE(client.waitFor("title", "协同松鸣"));
    ASSERT_TRUE(client.waitFor("msgbox", kRunFailed));
    ClientProcess::pressKeys(kRunFailed, {"Return"});
    EXPECT_EQ(client.waitExit(), 0);
}

TEST_F(StartupTest, QuietInTheTerminalUnlessTheDebugSwitchIsOn) {
    struct Case {
        const char* debug;
        bool printed;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}};
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug ? c.debug : "unset");
        std::map<std::string, std::string> env;
        if (c.debug != nullptr)
            env["PINEWICK_DEBUG"] = c.debug;
        else
            unsetenv("PINEWICK_DEBUG");
        const std::string output = folder.file("output.txt");
        {
            // Logged in, the first page has loaded: the web engine's process
            // has started and has had its say.
            WriteAutoLoginConfig(folder, server.port());
            chmod(folder.file("config.ini").c_str(), 0600); // nothing to say of its mode
            ClientProcess client(folder, {}, env, {}, ClientOptions{"", output});
            ASSERT_TRUE(client.waitFor("document"));
            client.terminate();
            EXPECT_EQ(client.waitExit(), 0);
        }
        const std::string printed = ReadBytes(output);
        if (c.printed)
            EXPECT_NE(printed.find("qt.webenginecontext"), std::string::npos) << printed;
        else
            EXPECT_EQ(printed, "");
    }
}

// An installation that lost the web engine (its process's program and its
// module) still starts and opens its login dialog; only pages stay blank,
// and the terminal says why.
TEST_F(StartupTest, WithoutTheBrowserModuleTheClientRunsAndSaysWhy) {
    std::filesystem::remove(folder.file("pinewick-browser.so"));
    std::filesystem::remove(folder.file("pinewick-browser"));
    unsetenv("PINEWICK_DEBUG");
    const std::string output = folder.file("output.txt");
    ClientProcess client(folder, {}, {}, {}, ClientOptions{"", output});
    ASSERT_TRUE(client.waitFor("dialog", kLoginCaption));
    std::string printed;
    for (int i = 0; i < 100; ++i) {
        printed = ReadBytes(output);
        if (!printed.empty())
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(printed.find("pages cannot be shown"), std::string::npos) << printed;
    EXPECT_NE(printed.find("pinewick-browser"), std::string::npos) << printed;
    EXPECT_TRUE(client.running());
    ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Escape"}));
    EXPECT_EQ(client.waitExit(), 0);
    for (const JournalLine& line : client.journal())
        EXPECT_NE(line.kind, "document") << line.a;
}

// A folder whose path leaves no room for the program's files in their
// buffers is refused before anything is read or written (cut short, the
// path would name another folder, here /tmp itself): on standard error, and
// in a box where there is a display.
TEST_F(StartupTest, AFolderTooLongForItsFilesIsRefusedBeforeAnythingIsWritten) {
    ClientFolder deep(std::string(240, 'p'));
    ASSERT_FALSE(deep.path().empty());
    InstallClient(deep);
    ASSERT_GT(deep.path().size() + std::string("/config.ini").size(), 259u);
    const bool tmpConfig = std::filesystem::exists("/tmp/config.ini");
    {
        ClientProcess headless(
            deep, {},
            {{"DISPLAY", ClientProcess::kUnset}, {"WAYLAND_DISPLAY", ClientProcess::kUnset}}, {},
            ClientOptions{"", deep.file("output.txt")});
        EXPECT_EQ(headless.waitExit(), 1);
        EXPECT_NE(ReadBytes(deep.file("output.txt")).find("folder is too long"), std::string::npos)
            << ReadBytes(deep.file("output.txt"));
    }
    ClientProcess client(deep);
    auto box = client.waitFor("msgbox");
    ASSERT_TRUE(box) << "no message";
    EXPECT_NE(box->b.find("路径太长"), std::string::npos) << box->b;
    ASSERT_TRUE(ClientProcess::pressKeys(box->a, {"Return"}));
    EXPECT_EQ(client.waitExit(), 1);
    EXPECT_FALSE(deep.exists("config.ini"));
    EXPECT_EQ(std::filesystem::exists("/tmp/config.ini"), tmpConfig);
    EXPECT_FALSE(client.waitFor("dialog", "", 0ms));
}
