// The program installed from its Debian package, used by two ordinary users
// of one machine at once. The package is built from this build and unpacked
// as dpkg would install it: the program's folder is root's, so neither user
// can write config.ini beside the executable. The administrator ships a
// config.ini there with the server filled in; each user logs in through the
// login dialog and gets a config.ini of their own (owner-only, in their
// configuration folder) that starts from the shipped one, while the shipped
// file stays as it was. A normal run, the web engine sandboxed as for any
// user, prints nothing in the terminal.
#include "support/ClientProcess.h"
#include "support/DebPackage.h"
#include "support/DemoServer.h"
#include "support/UserSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kLoginCaption = "松鸣登录";
const std::string kMainTitle = "协同松鸣";

struct User {
    uid_t uid;
    const char* name; // on the server
    const char* password;
};

// nobody, and a second user without an entry in the password file.
const User kUsers[] = {{65534, "user01", "pass01"}, {65533, "li si", "pass 02"}};

std::string Shipped(int port) {
    return "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" + std::to_string(port) +
           "\r\nCONTEXT=oa\r\n";
}

struct Place {
    explicit Place(uid_t uid) : session(dir.path(), uid, uid) {}
    TempDir dir{"pinewick-user"};
    UserSession session;
    ClientFolder folder; // the client's journal and registry
    std::string output() const { return folder.file("output.txt"); }
    std::string config() const { return session.home() + "/.config/pinewick/config.ini"; }
};

// Whether a web engine process of the user's runs sandboxed: the sandbox's
// zygote is there (without the sandbox, renderers start without one).
bool SandboxedEngineOf(uid_t uid) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        struct stat st {};
        if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        std::string command = ReadBytes((entry.path() / "cmdline").string());
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find("QtWebEngineProcess --type=zygote") != std::string::npos &&
            command.find("--no-sandbox") == std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(InstalledForEveryUser, EachUserGetsAnOwnConfigStartedFromTheShippedOne) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (geteuid() != 0 || UserSession::Setpriv().empty())
        GTEST_SKIP() << "needs root and setpriv to install and to run as other users";
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();

    TempDir out("pinewick-deb"), root("pinewick-root");
    std::string log;
    const std::string deb = BuildDebPackage(out.path(), &log);
    ASSERT_FALSE(deb.empty()) << log;
    ASSERT_TRUE(UnpackDebPackage(deb, root.path(), &log)) << log;
    const fs::path program = fs::path(root.path()) / "usr/lib/pinewick";
    const std::string shipped = (program / "config.ini").string();
    WriteBytes(shipped, Shipped(server.port()));
    fs::permissions(shipped, fs::perms(0644));

    std::vector<std::unique_ptr<Place>> places;
    std::vector<std::unique_ptr<ClientProcess>> clients;
    for (const User& user : kUsers) {
        SCOPED_TRACE(user.name);
        auto place = std::make_unique<Place>(user.uid);
        place->session.own(place->folder.path());
        ASSERT_EQ(place->session.error(), "");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("PINEWICK_DEBUG");
        // As a user runs it: the web engine's sandbox on, none of the
        // engine's settings this test program runs with.
        std::map<std::string, std::string> env = place->session.env();
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS",
                                 "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND"})
            env[name] = ClientProcess::kUnset;
        clients.push_back(std::make_unique<ClientProcess>(
            place->folder, std::vector<std::string>{}, env, place->session.runner(),
            ClientOptions{root.path() + "/usr/bin/pinewick", place->output()}));
        ClientProcess& client = *clients.back();

        // The dialog opens on the shipped server; the user gives name and
        // password (the list of modes has the focus first).
        ASSERT_TRUE(client.waitFor("dialog", kLoginCaption)) << "no login dialog";
        ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Tab"}));
        ASSERT_TRUE(ClientProcess::typeText(kLoginCaption, user.name));
        ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Tab"}));
        ASSERT_TRUE(ClientProcess::typeText(kLoginCaption, user.password));
        ASSERT_TRUE(ClientProcess::pressKeys(kLoginCaption, {"Return"}));
        ASSERT_TRUE(client.waitFor("window", kMainTitle)) << "not logged in";
        EXPECT_TRUE(client.waitFor("document")) << "the engine showed no page";
        EXPECT_TRUE(SandboxedEngineOf(user.uid)) << "the web engine ran without its sandbox";
        ASSERT_TRUE(client.running()) << "the second user's copy must run beside the first";

        const std::string config = ReadBytes(place->config());
        EXPECT_NE(config.find(std::string("USERNAME=") + user.name), std::string::npos) << config;
        EXPECT_NE(config.find(Shipped(server.port())), std::string::npos) << config;
        struct stat st {};
        ASSERT_EQ(stat(place->config().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, user.uid);
        places.push_back(std::move(place));
    }
    EXPECT_TRUE(clients[0]->running());
    for (auto& client : clients) {
        client->terminate();
        EXPECT_EQ(client->waitExit(), 0);
    }
    // The shipped file and the program's folder as the package left them.
    EXPECT_EQ(ReadBytes(shipped), Shipped(server.port()));
    for (const auto& entry : fs::directory_iterator(program))
        EXPECT_FALSE(entry.path().filename().string().rfind("config.ini", 0) == 0 &&
                     entry.path().filename() != "config.ini")
            << entry.path();
    for (const auto& place : places)
        EXPECT_EQ(ReadBytes(place->output()), "") << "the run printed something";
}
