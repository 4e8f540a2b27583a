// What a screen reader finds in the real client: the at-spi2 registry on a
// private session bus of the test's own, the tree read with pyatspi as assistive technologies
// read it. Every edit box and list of the login and settings dialogs is named
// by its label, in Chinese and with the English language library; the
// information page's content is there, in a named document; no stray
// top-level window; and with the advanced settings collapsed, Tab never
// reaches the hidden server boxes.
#include "config/Crypt.h"
#include "support/ClientProcess.h"
#include "support/DemoServer.h"
#include "support/TrayHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinewick::test;
using namespace std::chrono_literals;

namespace {

// Prints the accessible tree of every application as one JSON array.
const char kTreeScript[] = R"(
import json, pyatspi
out = []
def walk(acc, depth):
    try:
        node = {'depth': depth, 'role': acc.getRoleName(), 'name': acc.name or '',
                'focused': acc.getState().contains(pyatspi.STATE_FOCUSED), 'text': ''}
        count = acc.childCount
    except Exception:
        return
    try:
        text = acc.queryText()
        node['text'] = text.getText(0, text.characterCount)
    except Exception:
        pass
    out.append(node)
    for i in range(count):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is not None:
        walk(app, 0)
print(json.dumps(out))
)";

struct Node {
    int depth = 0;
    std::string role, name, text;
    bool focused = false;
};

std::vector<Node> ReadTree() {
    const std::string json = RunCommand("/usr/bin/python3 -c \"$(cat <<'EOF'\n" +
                                        std::string(kTreeScript) + "\nEOF\n)\" 2>/dev/null");
    std::vector<Node> nodes;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        nodes.push_back({o["depth"].toInt(), o["role"].toString().toStdString(),
                         o["name"].toString().toStdString(), o["text"].toString().toStdString(),
                         o["focused"].toBool()});
    }
    return nodes;
}

std::string Describe(const std::vector<Node>& nodes) {
    std::string text;
    for (const Node& n : nodes)
        text += std::string(2 * n.depth, ' ') + "[" + n.role + "] '" + n.name + "' " + n.text +
                (n.focused ? " (focused)" : "") + "\n";
    return text;
}

const Node* Find(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
    for (const Node& n : nodes)
        if (n.role == role && n.name == name)
            return &n;
    return nullptr;
}

// Reads the tree until the predicate holds (the client builds it as its
// windows and pages appear); the last tree read.
std::vector<Node> WaitForTree(const std::function<bool(const std::vector<Node>&)>& done,
                              std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::vector<Node> nodes = ReadTree();
    while (!done(nodes) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(300ms);
        nodes = ReadTree();
    }
    return nodes;
}

struct Language {
    const char* name;
    const char* lang;
    std::string loginTitle, mainTitle, settingsTitle, settingsKey;
    // Each edit box and list with the name it must have.
    std::vector<std::pair<std::string, std::string>> loginControls, settingsControls;
};

const Language kChinese{"Chinese",
                        "zh_CN.UTF-8",
                        "松鸣登录",
                        "协同松鸣",
                        "参数配置",
                        "c",
                        {{"combo box", "验证方式"},
                         {"text", "用户名"},
                         {"password text", "密码"},
                         {"text", "服务器"},
                         {"text", "端口"},
                         {"text", "应用路径"}},
                        {{"text", "检查间隔时间"}}};
const Language kEnglish{"English",
                        "en_US.UTF-8",
                        "Pinewick Login",
                        "Pinewick Collaboration",
                        "Settings",
                        "s",
                        {{"combo box", "Log in with"},
                         {"text", "User name"},
                         {"password text", "Password"},
                         {"text", "Server"},
                         {"text", "Port"},
                         {"text", "Path"}},
                        {{"text", "Check every"}}};

class AccessibilityTest : public ::testing::Test {
protected:
    // A private session bus with the accessibility bus (and its registry) on
    // it, for the whole run.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr)
            return;
        int out[2];
        if (pipe(out) != 0)
            return;
        s_bus = Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, out[1]);
        close(out[1]);
        std::string address;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        close(out[0]);
        if (address.empty())
            return;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        s_launcher = Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, -1);
    }
    static void TearDownTestSuite() {
        for (pid_t* pid : {&s_launcher, &s_bus}) {
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        }
    }
    static pid_t Spawn(std::vector<const char*> argv, int stdoutFd) {
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (stdoutFd >= 0)
                dup2(stdoutFd, 1);
            execvp(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        return pid;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (s_bus <= 0 || s_launcher <= 0 ||
            RunCommand("/usr/bin/python3 -c 'import pyatspi' 2>&1; echo $?") != "0\n")
            GTEST_SKIP() << "needs dbus-daemon, python3-pyatspi and at-spi2-core";
        ASSERT_TRUE(server.ok()) << server.error();
        InstallClient(folder);
        InstallLanguages(folder);
        // The advanced settings start collapsed when config.ini exists.
        folder.write("config.ini", "[LOGININFO]\r\nUSERNAME=user01\r\nAUTHMODE=0\r\n"
                                   "[SERVERINFO]\r\nSERVER=127.0.0.1\r\nPORT=" +
                                       std::to_string(server.port()) + "\r\nCONTEXT=oa\r\n");
    }

    std::unique_ptr<ClientProcess> Start(const Language& language) {
        return std::make_unique<ClientProcess>(
            folder, std::vector<std::string>{},
            std::map<std::string, std::string>{{"LANG", language.lang},
                                               {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    }

    static void ExpectNamed(const std::vector<Node>& tree,
                            const std::vector<std::pair<std::string, std::string>>& controls) {
        for (const auto& [role, name] : controls)
            EXPECT_NE(Find(tree, role, name), nullptr)
                << "no " << role << " named '" << name << "' in\n"
                << Describe(tree);
    }

    static bool NoOffscreen(const std::vector<Node>& tree) {
        for (const Node& n : tree)
            if (n.depth == 1 && n.name == "Offscreen")
                return false;
        return true;
    }

    DemoServer server;
    ClientFolder folder;
    static pid_t s_bus;
    static pid_t s_launcher;
};

pid_t AccessibilityTest::s_bus = -1;
pid_t AccessibilityTest::s_launcher = -1;

class DialogNamesTest : public AccessibilityTest,
                        public ::testing::WithParamInterface<const Language*> {};

} // namespace

// The login dialog, the information page in the frame, and the settings
// dialog, as a screen reader finds them.
TEST_P(DialogNamesTest, ControlsAreNamedByTheirLabelsAndThePageIsReadable) {
    const Language& language = *GetParam();
    auto client = Start(language);
    ASSERT_TRUE(client->waitFor("dialog", language.loginTitle));
    std::vector<Node> tree =
        WaitForTree([&](auto& t) { return Find(t, "dialog", language.loginTitle) != nullptr; });
    ExpectNamed(tree, language.loginControls);

    // Logged in, the frame shows the server's page: its text is there, in a
    // document named after the page's title.
    ASSERT_TRUE(ClientProcess::pressKeys(language.loginTitle, {"Tab", "Tab"}));
    ASSERT_TRUE(ClientProcess::typeText(language.loginTitle, "pass01"));
    ASSERT_TRUE(ClientProcess::pressKeys(language.loginTitle, {"Return"}));
    ASSERT_TRUE(client->waitFor("window", language.mainTitle));
    ASSERT_TRUE(client->waitFor("document"));
    tree = WaitForTree([](auto& t) { return Find(t, "label", "演示用户[测试部]") != nullptr; });
    EXPECT_NE(Find(tree, "document web", "消息提醒"), nullptr) << Describe(tree);
    EXPECT_NE(Find(tree, "label", "演示用户[测试部]"), nullptr) << Describe(tree);
    EXPECT_NE(Find(tree, "link", "进入OA门户"), nullptr) << Describe(tree);
    // The engine draws into a window of its own that is never shown: it is
    // not one of the application's windows.
    EXPECT_TRUE(NoOffscreen(tree)) << Describe(tree);

    ASSERT_TRUE(ClientProcess::pressKeys(language.mainTitle, {"alt+f"}));
    ASSERT_TRUE(WaitForDropDownMenu());
    RunCommand("xdotool key --clearmodifiers " + language.settingsKey + " 2>/dev/null");
    ASSERT_TRUE(client->waitFor("dialog", language.settingsTitle));
    tree =
        WaitForTree([&](auto& t) { return Find(t, "dialog", language.settingsTitle) != nullptr; });
    ExpectNamed(tree, language.settingsControls);
    EXPECT_TRUE(NoOffscreen(tree)) << Describe(tree);
    ClientProcess::pressKeys(language.settingsTitle, {"Escape"});
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogNamesTest, ::testing::Values(&kChinese, &kEnglish),
                         [](const auto& info) { return std::string(info.param->name); });

// With the advanced settings collapsed, the server boxes lie outside the
// dialog: Tab from the last visible control goes round to the first, and
// what is typed never reaches them.
TEST_F(AccessibilityTest, TabSkipsTheCollapsedServerBoxes) {
    auto client = Start(kChinese);
    ASSERT_TRUE(client->waitFor("dialog", kChinese.loginTitle));
    const auto geometry = ClientProcess::windowGeometry(kChinese.loginTitle);
    // From the list, seven tabs reach the advanced settings' box.
    ASSERT_TRUE(ClientProcess::pressKeys(kChinese.loginTitle,
                                         {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
    std::vector<Node> tree = WaitForTree([](auto& t) {
        const Node* box = Find(t, "check box", "高级设置");
        return box != nullptr && box->focused;
    });
    const Node* advanced = Find(tree, "check box", "高级设置");
    ASSERT_TRUE(advanced != nullptr && advanced->focused) << Describe(tree);

    // Three more tabs, each followed by a key, would go through the three
    // hidden boxes.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ClientProcess::pressKeys(kChinese.loginTitle, {"Tab"}));
        ASSERT_TRUE(ClientProcess::typeText(kChinese.loginTitle, "9"));
    }
    // The dialog's plain edit boxes in template order: the user name, then
    // the three hidden ones (found by place, whatever they are named).
    auto boxes = [](const std::vector<Node>& t) {
        std::vector<const Node*> found;
        for (const Node& n : t)
            if (n.role == "text")
                found.push_back(&n);
        return found;
    };
    tree = WaitForTree([&](auto& t) {
        auto found = boxes(t);
        return found.size() == 4 && found[0]->text == "9";
    });
    const auto found = boxes(tree);
    ASSERT_EQ(found.size(), 4u) << Describe(tree);
    const std::string hidden[] = {"127.0.0.1", std::to_string(server.port()), "oa"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i + 1]->text, hidden[i]) << Describe(tree);
        EXPECT_FALSE(found[i + 1]->focused) << Describe(tree);
    }
    // The list and the user name (selected whole by Tab) took them instead.
    EXPECT_EQ(found[0]->text, "9") << Describe(tree);
    // The dialog looks as it did.
    EXPECT_EQ(ClientProcess::windowGeometry(kChinese.loginTitle), geometry);
}
