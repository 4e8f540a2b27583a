// The real executable's sound at a check that finds new messages, against the
// demo OA server: each sound is played by the player process pinewick-sound
// beside the executable, so the client maps none of the audio libraries, not
// even after a sound; the player runs only for its parent and prints nothing
// in a normal run; an installation without it still checks, announces in the
// journal and says once why it is silent.
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

// What the client must never map: Qt Multimedia, the sound server's client
// and the decoders.
const char* const kAudioLibraries[] = {"libQt6Multimedia", "libpulse", "libsndfile"};

// Whether any mapping of the process names a file whose name holds the text.
bool Maps(pid_t pid, const std::string& text) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the file holds the text; what it holds then.
std::string WaitForText(const std::string& path, const std::string& text,
                        std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string printed = ReadAll(path);
    while (printed.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        printed = ReadAll(path);
    }
    return printed;
}


// A sound server that takes connections and never answers: the player's
// audio libraries wait on it, so the player lives until it is ended.
class SilentSoundServer {
public:
    explicit SilentSoundServer(const std::string& path) : m_path(path) {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_ok = m_fd >= 0 &&
               bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(m_fd, 16) == 0;
    }
    ~SilentSoundServer() {
        if (m_fd >= 0)
            close(m_fd);
        unlink(m_path.c_str());
    }
    bool ok() const { return m_ok; }
    std::string address() const { return "unix:" + m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_ok = false;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        InstallClient(folder);
        ASSERT_TRUE(folder.exists("msg.wav"));
        ASSERT_TRUE(folder.exists("pinewick-sound")) << "the build laid out no sound player";
    }
    ClientFolder folder;
};

} // namespace

// A check with nothing new plays no sound; one with new messages plays
// msg.wav beside the executable in a pinewick-sound process started for it
// (PINEWICK_DEBUG has the player say how the sound ended, with the file it
// was given), which ends and is reaped. Neither time does the client map any
// of the audio libraries.
TEST_F(SoundTest, EachSoundPlaysInAPlayerProcessAndTheClientMapsNoAudioLibrary) {
    struct Case {
        const char* messages;
        bool sound;
    };
    for (const Case& c : {Case{"0", false}, Case{"3", true}}) {
        SCOPED_TRACE(std::string("unread messages: ") + c.messages);
        DemoServer server({"--initial-messages", c.messages, "--message-interval-seconds", "3600"});
        ASSERT_TRUE(server.ok()) << server.error();
        WriteAutoLoginConfig(folder, server.port());
        const std::string output = folder.file("output.txt");
        ClientProcess client(folder, {}, {{"PINEWICK_DEBUG", "1"}}, {}, ClientOptions{"", output});
        // The check's page follows its sound.
        ASSERT_TRUE(client.waitFor("document", server.baseUrl() + "/client.do", 30s));
        auto sound = client.waitFor("sound", "msg.wav", c.sound ? 2s : 500ms);
        ASSERT_EQ(sound.has_value(), c.sound);
        const std::string played = "pinewick-sound: " + folder.file("msg.wav") + ": ";
        if (c.sound) {
            EXPECT_EQ(sound->b, folder.file("msg.wav"));
            const std::string printed = WaitForText(output, played, 10s);
            EXPECT_NE(printed.find(played), std::string::npos) << printed;
            EXPECT_EQ(printed.find("only the program starts this"), std::string::npos) << printed;
            EXPECT_EQ(printed.find("sounds cannot be played"), std::string::npos) << printed;
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(ReadAll(output).find("pinewick-sound"), std::string::npos) << ReadAll(output);
        }
        // The player has ended and been reaped: no child of that name is
        // left, not even a zombie.
        for (int i = 0; i < 100 && !ChildrenNamed(client.pid(), "pinewick-sound").empty(); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(ChildrenNamed(client.pid(), "pinewick-sound").empty());
        for (const char* library : kAudioLibraries)
            EXPECT_FALSE(Maps(client.pid(), library)) << library;
        EXPECT_TRUE(client.running());
        client.terminate();
        client.waitExit();
    }
}

// While a sound plays, its player is the client's child, given the client's
// process id and the file; the audio libraries are mapped in the player and
// not in the client; and the player dies with the client.
TEST_F(SoundTest, ThePlayerIsTheClientsChildAndDiesWithIt) {
    SilentSoundServer sounds(folder.file("sound-server"));
    ASSERT_TRUE(sounds.ok());
    DemoServer server({"--initial-messages", "3", "--message-interval-seconds", "3600"});
    ASSERT_TRUE(server.ok()) << server.error();
    WriteAutoLoginConfig(folder, server.port());
    ClientProcess client(folder, {}, {{"PULSE_SERVER", sounds.address()}});
    ASSERT_TRUE(client.waitFor("sound", "msg.wav", 30s));
    std::vector<pid_t> players;
    for (int i = 0; i < 100 && players.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        players = ChildrenNamed(client.pid(), "pinewick-sound");
    }
    ASSERT_EQ(players.size(), 1u);
    const pid_t player = players.front();
    EXPECT_EQ(CommandLine(player),
              (std::vector<std::string>{folder.file("pinewick-sound"), "--parent",
                                        std::to_string(client.pid()), folder.file("msg.wav")}));
    EXPECT_TRUE(Maps(player, "libQt6Multimedia"));
    for (const char* library : kAudioLibraries)
        EXPECT_FALSE(Maps(client.pid(), library)) << library;
    kill(client.pid(), SIGKILL);
    client.waitExit();
    for (int i = 0; i < 100 && !Gone(player); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(Gone(player));
}

// The player runs only for the process named as its parent, and what Qt and
// the audio libraries print is kept from standard error (no audio device
// here, or a file that is no sound) unless PINEWICK_DEBUG asks for it.
TEST_F(SoundTest, ThePlayerRunsOnlyForItsParentAndIsQuiet) {
    const std::string sound = folder.file("msg.wav"), page = folder.file("flash.htm");
    const std::string self = std::to_string(getpid());
    struct Case {
        std::vector<std::string> args;
        std::string debug;
        bool refused;
        std::string printed; // empty: nothing at all
    };
    const std::vector<Case> cases = {
        {{"--parent", self, sound}, "", false, ""},
        {{"--parent", self, sound}, "0", false, ""},
        {{"--parent", self, page}, "", false, ""},
        {{"--parent", self, sound}, "1", false, "pinewick-sound: " + sound + ": "},
        {{"--parent", "1", sound}, "", true, "only the program starts this"},
        {{"--parent", self}, "", true, "only the program starts this"},
        {{sound}, "", true, "only the program starts this"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + " PINEWICK_DEBUG=" + c.debug);
        const std::string output = folder.file("player.txt");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            if (c.debug.empty())
                unsetenv("PINEWICK_DEBUG");
            else
                setenv("PINEWICK_DEBUG", c.debug.c_str(), 1);
            const std::string exe = folder.file("pinewick-sound");
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : c.args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 400 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(25ms);
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "still running after 10 s";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        if (c.refused)
            EXPECT_EQ(WEXITSTATUS(status), 2);
        else
            EXPECT_NE(WEXITSTATUS(status), 2);
        const std::string printed = ReadAll(output);
        if (c.printed.empty())
            EXPECT_EQ(printed, "");
        else
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

// Without the player the sound is still asked for and journaled, the client
// goes on, and standard error says once why nothing is heard.
TEST_F(SoundTest, WithoutThePlayerTheClientStaysSilentAndSaysWhyOnce) {
    std::filesystem::remove(folder.file("pinewick-sound"));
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
    EXPECT_NE(printed.find(folder.file("pinewick-sound")), std::string::npos) << printed;
    EXPECT_EQ(printed.find("sounds cannot be played", said + 1), std::string::npos) << printed;
    for (const char* library : kAudioLibraries)
        EXPECT_FALSE(Maps(client.pid(), library)) << library;
    EXPECT_TRUE(client.running());
    client.terminate();
    client.waitExit();
}
