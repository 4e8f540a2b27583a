// The settings dialog of the real client, reached through the window's menu:
// its first box registers the client to start with the desktop session at
// once, as an XDG autostart entry that names the real executable (in a folder
// with spaces and Chinese characters) and passes desktop-file-validate; root
// registers it for every user, an ordinary user (nobody, through setpriv) in
// their own autostart folder, both without a message. Cancel keeps the entry
// and config.ini; unticking removes it.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/TrayHost.h"
#include "support/UserSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kMainTitle = "协同松鸣";
const std::string kSettingsTitle = "参数配置";

bool WaitForFile(const std::string& path, bool present, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (fs::exists(path) != present) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string Journal(const ClientProcess& client) {
    std::string text;
    for (const JournalLine& line : client.journal())
        text += line.kind + " " + line.a + " " + line.b + "\n";
    return text;
}

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

class SettingsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (RunCommand("command -v desktop-file-validate").empty())
            GTEST_SKIP() << "needs desktop-file-validate (desktop-file-utils)";
        if (asNobody()) {
            if (geteuid() != 0)
                GTEST_SKIP() << "needs root to run the client as nobody";
            const passwd* pw = getpwnam("nobody");
            const group* gr = getgrnam("nogroup");
            if (pw == nullptr || gr == nullptr || UserSession::Setpriv().empty())
                GTEST_SKIP() << "needs setpriv, the user nobody and the group nogroup";
            user = {"nobody", pw->pw_uid, gr->gr_gid};
        } else {
            user = {"", geteuid(), getegid()};
        }
        InstallClient(folder);
        fs::create_directories(places.file("xdg/autostart"));
        fs::permissions(places.path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        fs::permissions(places.file("xdg"), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        session = std::make_unique<UserSession>(places.path(), user.uid, user.gid);
        ASSERT_EQ(session->error(), "");
    }

    static bool asNobody() { return GetParam(); }
    void Own(const std::string& path) const { ASSERT_TRUE(session->own(path)) << session->error(); }

    // Starts the client as the test's user, logged in to the server, and
    // waits for its first check.
    std::unique_ptr<ClientProcess> LoggedIn(DemoServer& server) {
        folder.write(
            "config.ini",
            "[PINEWICK]\r\nWINDOWSTART=0\r\n[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\n"
            "KEEPPASSWORD=1\r\nENCRYPTPASSWORD=" +
                AfxToUtf8(CCrypt().Encrypt(u"pass01", CCrypt::kPasswordKey)) +
                "\r\nAUTOLOGIN=1\r\n[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                std::to_string(server.port()) + "\r\nCONTEXT=oa\r\n");
        std::map<std::string, std::string> env = session->env();
        env["XDG_CONFIG_HOME"] = places.file("home/.config");
        env["XDG_CONFIG_DIRS"] = places.file("xdg");
        if (asNobody()) {
            // The folder is the user's own (the executable stays root's).
            fs::permissions(folder.path(), fs::perms::others_read | fs::perms::others_exec,
                            fs::perm_options::add);
            for (const auto& entry : fs::directory_iterator(folder.path()))
                if (entry.path().filename() != "pinewick")
                    Own(entry.path());
            Own(folder.path());
            // Machine-wide settings stay root's, for the user to read only.
            env["PINEWICK_REGISTRY_MACHINE"] = places.file("machine.reg");
        }
        auto client = std::make_unique<ClientProcess>(folder, std::vector<std::string>{}, env,
                                                      session->runner());
        EXPECT_TRUE(client->waitFor("window", kMainTitle)) << "the main window was not shown";
        EXPECT_TRUE(server.waitForRequests([](auto& r) {
            return std::any_of(r.begin(), r.end(), [](const RecordedRequest& q) {
                return q.param("method") == "newMessage";
            });
        }));
        return client;
    }

    // Chooses 助手(F) > 配置(C) in the window's menu bar; the dialog is then
    // the `occurrence`-th of the run.
    static bool OpenSettings(const ClientProcess& client, int occurrence) {
        if (!ClientProcess::pressKeys(kMainTitle, {"alt+f"}) || !WaitForDropDownMenu())
            return false;
        RunCommand("xdotool key --clearmodifiers c 2>/dev/null");
        return client.waitFor("dialog", kSettingsTitle, 10s, occurrence).has_value();
    }

    // Where the entry goes: the system's folder for root, the user's own
    // otherwise.
    bool Root() const { return user.uid == 0; }
    std::string Entry() const {
        return places.file(Root() ? "xdg/autostart/pinewick.desktop"
                                  : "home/.config/autostart/pinewick.desktop");
    }
    std::string OtherEntry() const {
        return places.file(Root() ? "home/.config/autostart/pinewick.desktop"
                                  : "xdg/autostart/pinewick.desktop");
    }

    ClientFolder folder{"pinewick 松鸣 client"};
    TempDir places{"pinewick-places"};
    std::unique_ptr<UserSession> session;
    Account user;
};

} // namespace

TEST_P(SettingsTest, TheFirstBoxRegistersTheRealExecutableAtOnceAndUntickingRemovesIt) {
    DemoServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    auto client = LoggedIn(server);
    ASSERT_TRUE(client->running());
    // The browser was prepared for the session at login: pop-ups allowed
    // until the session ends.
    EXPECT_NE(
        folder.read("registry/volatile/user.reg")
            .value_or("")
            .find("[Software\\Microsoft\\Internet Explorer\\New Windows]\n\"PopupMgr\"=\"no\"\n"),
        std::string::npos);
    const std::string before = folder.read("config.ini").value_or("");

    // The first box has the focus: ticking it writes the entry at once.
    ASSERT_TRUE(OpenSettings(*client, 1)) << "the settings dialog did not open";
    ASSERT_TRUE(ClientProcess::pressKeys(kSettingsTitle, {"space"}));
    ASSERT_TRUE(WaitForFile(Entry(), true)) << "no autostart entry at " << Entry();
    EXPECT_FALSE(fs::exists(OtherEntry()));
    EXPECT_FALSE(client->waitFor("msgbox", "", 10ms)) << "a message for a write that worked";
    const std::string entry = ReadBytes(Entry());
    EXPECT_NE(entry.find("\nExec=\"" + folder.path() + "/pinewick\"\n"), std::string::npos)
        << entry;
    EXPECT_EQ(RunCommand("desktop-file-validate '" + Entry() + "' 2>&1; echo rc=$?"), "rc=0\n");
    struct stat st {};
    ASSERT_EQ(stat(Entry().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid);

    // Cancel keeps what the box did, and config.ini as it was.
    ASSERT_TRUE(ClientProcess::pressKeys(kSettingsTitle, {"Escape"}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(RunCommand("xdotool search --onlyvisible --name '^" + kSettingsTitle + "$'"), "")
        << "the dialog stayed";
    EXPECT_TRUE(fs::exists(Entry()));
    EXPECT_EQ(folder.read("config.ini").value_or(""), before);

    // Opened again, the box reads the entry back as ticked: unticking
    // removes it, and OK stores the choice.
    ASSERT_TRUE(OpenSettings(*client, 2)) << "the settings dialog did not open again\n"
                                          << Journal(*client);
    ASSERT_TRUE(ClientProcess::pressKeys(kSettingsTitle, {"space"}));
    ASSERT_TRUE(WaitForFile(Entry(), false)) << "the entry stayed after unticking";
    EXPECT_FALSE(fs::exists(OtherEntry()));
    ASSERT_TRUE(ClientProcess::pressKeys(kSettingsTitle, {"Return"}));
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (folder.read("config.ini").value_or("") == before &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    const std::string after = folder.read("config.ini").value_or("");
    EXPECT_NE(after.find("[PINEWICK]\r\nWINDOWSTART=0\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("INTERVAL=3\r\n"), std::string::npos) << after;
    EXPECT_FALSE(client->waitFor("msgbox", "", 10ms));
    EXPECT_TRUE(client->running());
}

INSTANTIATE_TEST_SUITE_P(AsRootAndAsAnOrdinaryUser, SettingsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Nobody" : "ThisUser"; });
