// The real executable's sound at a check that finds new messages, against the
// demo OA server: the audio libraries come in with the player module at the
// first sound and not before, and an installation without the module still
// checks, announces in the journal and says once why it is silent.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

// Whether any mapping of the process names a file whose name holds the text.
bool Maps(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

bool WaitUntilMapped(pid_t pid, const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (Maps(pid, text))
            return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
        ASSERT_TRUE(folder.exists("msg.wav"));
        ASSERT_TRUE(folder.exists("pinewick-sound.so")) << "the build laid out no sound module";
    }
    ClientFolder folder;
};

} // namespace

// A check with nothing new plays no sound, and the client has none of the
// audio libraries mapped; one with new messages plays msg.wav beside the
// executable, and the libraries come in with the player.
TEST_F(SoundTest, TheAudioLibrariesAreMappedOnlyOnceASoundPlays) {
    struct Case {
        const char* messages;
        bool sound;
    };
    for (const Case& c : {Case{"0", false}, Case{"3", true}}) {
        SCOPED_TRACE(std::string("unread messages: ") + c.messages);
        DemoServer server({"--initial-messages", c.messages, "--message-interval-seconds", "3600"});
        ASSERT_TRUE(server.ok()) << server.error();
        WriteAutoLoginConfig(folder, server.port());
        ClientProcess client(folder);
        // The check's page follows its sound.
        ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do", 30s));
        auto sound = client.waitFor("sound", "msg.wav", c.sound ? 2s : 500ms);
        ASSERT_EQ(sound.has_value(), c.sound);
        if (c.sound) {
            EXPECT_EQ(sound->b, folder.file("msg.wav"));
            EXPECT_TRUE(WaitUntilMapped(client.pid(), "/pinewick-sound.so", 5s));
            EXPECT_TRUE(Maps(client.pid(), "libQt6Multimedia"));
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_FALSE(Maps(client.pid(), "/pinewick-sound.so"));
            EXPECT_FALSE(Maps(client.pid(), "libQt6Multimedia"));
        }
        EXPECT_TRUE(client.running());
        client.terminate();
        client.waitExit();
    }
}

// Without the module the sound is still asked for and journaled, the client
// goes on, and standard error says once why nothing is heard.
TEST_F(SoundTest, WithoutTheModuleTheClientStaysSilentAndSaysWhyOnce) {
    std::filesystem::remove(folder.file("pinewick-sound.so"));
    DemoServer server({"--initial-messages", "3", "--message-interval-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteAutoLoginConfig(folder, server.port());
    const std::string output = folder.file("output.txt");
    ClientProcess client(folder, {}, {}, {}, ClientOptions{"", output});
    auto sound = client.waitFor("sound", "msg.wav", 30s);
    ASSERT_TRUE(sound) << "no sound for the new messages";
    EXPECT_EQ(sound->b, folder.file("msg.wav"));
    ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do", 30s));
    std::string printed;
    for (int i = 0; i < 100 && printed.find("sounds cannot be played") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        printed = ReadAll(output);
    }
    const size_t said = printed.find("sounds cannot be played");
    ASSERT_NE(said, std::string::npos) << printed;
    EXPECT_NE(printed.find("pinewick-sound.so"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("sounds cannot be played", said + 1), std::string::npos) << printed;
    EXPECT_FALSE(Maps(client.pid(), "libQt6Multimedia"));
    EXPECT_TRUE(client.running());
    client.terminate();
    client.waitExit();
}
