// The shell services of the platform: notification-area icons keyed by
// owner and identifier, "TaskbarCreated" reaching every top-level window
// when a tray host appears, menus from the resource tables, and sounds
// looked up by bare name and played by a player process, one at a time.
#include "afx/Afx.h"
#include "res/resource.h"
#include "support/EventLoop.h"
#include "support/Processes.h"
#include "support/TempDir.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pinewick::test;

namespace {

NOTIFYICONDATAW IconData(HWND owner, UINT id, const std::u16string& tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 9;
    data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY_ONLINE));
    lstrcpynW(data.szTip, tip.c_str(), 128);
    return data;
}

TEST(ShellNotifyIcon, IconsAreKeyedByOwnerAndIdentifier) {
    RecordingWnd owner;
    NOTIFYICONDATAW first = IconData(owner.m_hWnd, 1, u"one"),
                    second = IconData(owner.m_hWnd, 2, u"two");
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &first)) << "no such icon yet";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &first));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &first)) << "already there";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &second));
    ASSERT_EQ(platform::test::TrayIcons().size(), 2u);

    // A modification changes only what its flags name.
    first.uFlags = NIF_ICON;
    first.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY_OFFLINE));
    lstrcpynW(first.szTip, u"ignored", 128);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &first));
    for (const auto& icon : platform::test::TrayIcons()) {
        if (icon.id == 1) {
            EXPECT_EQ(icon.icon, first.hIcon);
            EXPECT_EQ(icon.tip, u"one");
        }
    }

    // A tip that fills the whole field without an end is read to the field's end.
    std::fill(std::begin(first.szTip), std::end(first.szTip), u'x');
    first.uFlags = NIF_TIP;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &first));
    for (const auto& icon : platform::test::TrayIcons()) {
        if (icon.id == 1) {
            EXPECT_EQ(icon.tip.size(), 128u);
        }
    }

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &first));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &first));
    EXPECT_EQ(platform::test::TrayIcons().size(), 1u);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &second));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

TEST(ShellNotifyIcon, AnOwnerThatGoesTakesItsIconsAlong) {
    auto* owner = new RecordingWnd;
    NOTIFYICONDATAW data = IconData(owner->m_hWnd, 7, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    delete owner;
    EXPECT_TRUE(platform::test::TrayIcons().empty());
}

TEST(ShellNotifyIcon, MouseEventsReachTheOwnerAsItsCallbackMessage) {
    RecordingWnd owner;
    NOTIFYICONDATAW data = IconData(owner.m_hWnd, 1234, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    struct Case {
        int reason; // QSystemTrayIcon::ActivationReason
        std::vector<UINT> mouse;
    };
    // Without a StatusNotifierItem host (as here) a single click is a click.
    for (const Case& c :
         {Case{2, {WM_LBUTTONDBLCLK}}, Case{1, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
          Case{3, {WM_LBUTTONDOWN, WM_LBUTTONUP}}, Case{4, {WM_MBUTTONDOWN, WM_MBUTTONUP}}}) {
        owner.messages.clear();
        platform::test::SimulateTrayClick(owner.m_hWnd, 1234, c.reason);
        ASSERT_TRUE(WaitUntil([&] { return owner.messages.size() >= c.mouse.size(); }, 3000));
        for (size_t i = 0; i < c.mouse.size(); ++i) {
            EXPECT_EQ(std::get<0>(owner.messages[i]), static_cast<UINT>(WM_USER + 9));
            EXPECT_EQ(std::get<1>(owner.messages[i]), 1234u);
            EXPECT_EQ(std::get<2>(owner.messages[i]), static_cast<LPARAM>(c.mouse[i]));
        }
    }
    Shell_NotifyIconW(NIM_DELETE, &data);
}

TEST(ShellNotifyIcon, ATrayHostAppearingSendsTaskbarCreatedAndTheIconCanBeAddedAgain) {
    RecordingWnd first, second;
    NOTIFYICONDATAW data = IconData(first.m_hWnd, 1, u"tip");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_EQ(taskbarCreated, RegisterWindowMessageW(u"TaskbarCreated"));
    EXPECT_GE(taskbarCreated, 0xC000u);

    platform::test::SimulateTrayHostAppeared();
    auto got = [&](RecordingWnd& w) {
        return std::any_of(w.messages.begin(), w.messages.end(),
                           [&](auto& m) { return std::get<0>(m) == taskbarCreated; });
    };
    ASSERT_TRUE(WaitUntil([&] { return got(first) && got(second); }, 3000));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data)) << "added again after the host came back";
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_EQ(platform::test::TrayIcons().size(), 1u);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

TEST(Menus, LoadedFromTheResourceTables) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_TRAYMENU));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    EXPECT_NE(popup, nullptr);
    EXPECT_EQ(GetSubMenu(menu, 0), popup);
    EXPECT_EQ(GetSubMenu(menu, 1), nullptr);
    EXPECT_EQ(GetSubMenu(popup, 0), nullptr) << "an item, not a pop-up";
    EXPECT_EQ(GetSubMenu(menu, -1), nullptr);
    EXPECT_FALSE(DestroyMenu(popup)) << "a pop-up belongs to its menu";
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
}

// The current folder may be anyone's (/tmp, a shared folder): a bare name
// is the program's own sound beside the executable, never a file there.
TEST(PlaySound, ABareNameIsLookedUpBesideTheExecutableNeverInTheCurrentFolder) {
    TempDir temp("pinewick-sound");
    std::string beside = QCoreApplication::applicationDirPath().toStdString() + "/test-beside.wav";
    WriteBytes(beside, "RIFF");
    temp.write("test-here.wav", "RIFF");
    temp.write("test-beside.wav", "RIFF");
    QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(temp.path()));
    struct Case {
        const char16_t* name;
        std::string found;
    };
    const std::vector<Case> cases = {
        {u"test-here.wav", ""},
        {u"test-beside.wav", beside},
        {u"missing.wav", ""},
    };
    platform::test::ClearSoundRequests();
    for (const Case& c : cases)
        EXPECT_EQ(PlaySoundW(c.name, nullptr, SND_ASYNC) != FALSE, !c.found.empty())
            << AfxToUtf8(c.name);
    QDir::setCurrent(previous);
    std::filesystem::remove(beside);

    auto requests = platform::test::SoundRequests();
    ASSERT_EQ(requests.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(AfxToUtf8(requests[i].file.c_str()), cases[i].found);
    // The files found are no sounds: they play nothing, and stopping is fine.
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
}

// This process's children named pinewick-sound, running or not yet reaped,
// each with its last argument (the file it plays).
std::map<pid_t, std::string> SoundPlayers() {
    std::map<pid_t, std::string> players;
    for (pid_t pid : ChildrenNamed(getpid(), "pinewick-sound")) {
        const std::vector<std::string> args = CommandLine(pid);
        players[pid] = args.empty() ? std::string() : args.back();
    }
    return players;
}

// One player plays at a time: a new sound ends the one playing and SND_PURGE
// the last, and every player ended is reaped. A sound server that takes
// connections and never answers keeps each player waiting, as a long sound
// would, until it is ended.
TEST(PlaySound, ANewSoundOrAPurgeEndsThePlayerPlaying) {
    ASSERT_TRUE(std::filesystem::exists(QCoreApplication::applicationDirPath().toStdString() +
                                        "/pinewick-sound"));
    TempDir temp("pinewick-sound");
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  temp.file("sound-server").c_str());
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 16), 0);
    qputenv("PULSE_SERVER", QByteArray("unix:") + address.sun_path);
    temp.write("first.wav", "RIFF");
    temp.write("second.wav", "RIFF");
    const std::string first = temp.file("first.wav"), second = temp.file("second.wav");

    ASSERT_TRUE(PlaySoundW(AfxFromUtf8(first), nullptr, SND_ASYNC));
    EXPECT_TRUE(WaitUntil([] { return SoundPlayers().size() == 1; }, 5000));
    const auto playing = SoundPlayers();
    ASSERT_EQ(playing.size(), 1u);
    EXPECT_EQ(playing.begin()->second, first);
    // It waits on the sound server: still there a moment later.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(SoundPlayers(), playing);

    ASSERT_TRUE(PlaySoundW(AfxFromUtf8(second), nullptr, SND_ASYNC));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto now = SoundPlayers();
            return now.size() == 1 && now.begin()->second == second;
        },
        5000))
        << "the first sound's player is not ended and reaped";

    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
    EXPECT_TRUE(WaitUntil([] { return SoundPlayers().empty(); }, 5000));
    qunsetenv("PULSE_SERVER");
    close(server);
}

} // namespace
