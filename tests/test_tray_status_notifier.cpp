// The tray icon on a desktop whose panel speaks StatusNotifierItem over
// D-Bus: the icon registers with the panel's watcher, shows its tooltip
// there (escaped: the panel reads it as markup), and the panel's primary
// click (Activate), which stands for the double click that protocol lacks,
// reaches the owner as WM_LBUTTONDBLCLK. Then the same for a panel that
// starts after the program's first question about the tray (Qt's icons are
// XEmbed icons then): the icon comes to it as an item of the program's own,
// with the owner's menu published, and goes when the panel ends. Runs on a
// private session bus (dbus-run-session), where a small program plays the
// panel; each case in a process of its own (Qt settles its kind of icon
// once).
#include "afx/Afx.h"
#include "res/resource.h"
#include "support/EventLoop.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRegularExpression>

using namespace pinewick::test;

namespace {

// The panel's stand-in: its output so far, read as it comes.
class FakePanel {
public:
    FakePanel() { m_process.start(QStringLiteral(PINEWICK_FAKE_SNI_WATCHER), {}); }
    ~FakePanel() { Stop(); }
    bool Said(const QString& line) {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.contains(line);
    }
    const QString& Output() const { return m_output; }
    // The bus name of the first item that registered.
    QString Item() const {
        const qsizetype at = m_output.indexOf(QStringLiteral("item "));
        return at < 0 ? QString() : m_output.mid(at + 5, m_output.indexOf(u'\n', at) - at - 5);
    }
    void Stop() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QString m_output;
};

// gdbus's answer to a method call, or its error.
QString Call(const QStringList& arguments) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), QStringList{"call", "--session"} + arguments);
    WaitUntil([&] { return gdbus.state() == QProcess::NotRunning; });
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
}

// The icon the tests add: owner's callback WM_USER + 9, the online icon.
NOTIFYICONDATAW IconData(HWND owner, const char16_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1234;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 9;
    data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY_ONLINE));
    lstrcpynW(data.szTip, tip, 128);
    return data;
}

// What the owner sees: the menu asked for first, as a right click would;
// then the panel's Activate (a double click) and ContextMenu.
const std::vector<LPARAM> kMenuThenClicks = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK,
                                             WM_RBUTTONDOWN, WM_RBUTTONUP};

// An owner that pops the main window's menu up on the first right click of
// its icon, as the program pops its tray menu up, and records the rest.
class MenuOwner : public RecordingWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = RecordingWnd::WindowProc(message, wParam, lParam);
        if (message == WM_USER + 9 && lParam == WM_RBUTTONUP && !m_popped) {
            m_popped = true;
            if (HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(IDR_MAINFRAME))) {
                TrackPopupMenu(menu, 0, 0, 0, 0, m_hWnd, nullptr);
                DestroyMenu(menu);
            }
        }
        return result;
    }

private:
    bool m_popped = false;
};

TEST(OwnStatusNotifierItem, AHostThatComesLaterShowsTheIconWithItsMenu) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    // The first question about the tray, with no panel yet.
    AfxTrayAvailable();
    MenuOwner owner;
    NOTIFYICONDATAW data = IconData(owner.m_hWnd, u"a <b>");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    auto panel = std::make_unique<FakePanel>();
    ASSERT_TRUE(WaitUntil([&] { return panel->Said("clicked ContextMenu"); }))
        << "the icon did not come to the panel: " << panel->Output().toStdString();
    const QString service = panel->Item();
    EXPECT_TRUE(panel->Said(QStringLiteral("status Active"))) << panel->Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return owner.MouseOf(WM_USER + 9).size() >= 5; }));
    EXPECT_EQ(owner.MouseOf(WM_USER + 9), kMenuThenClicks);

    const QStringList itemPath = {"--dest", service, "--object-path", "/StatusNotifierItem"};
    const QString tip =
        Call(itemPath + QStringList{"--method", "org.freedesktop.DBus.Properties.Get",
                                    "org.kde.StatusNotifierItem", "ToolTip"});
    EXPECT_TRUE(tip.contains(QStringLiteral("'a &lt;b&gt;'"))) << tip.toStdString();
    const QString pixmaps =
        Call(itemPath + QStringList{"--method", "org.freedesktop.DBus.Properties.Get",
                                    "org.kde.StatusNotifierItem", "IconPixmap"});
    EXPECT_TRUE(pixmaps.contains(QStringLiteral("(16, 16, ["))) << pixmaps.left(200).toStdString();
    // The icon blinks: the host reads each picture in turn.
    auto iconNow = [&](UINT id) {
        data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(id));
        data.uFlags = NIF_ICON;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
        return Call(itemPath + QStringList{"--method", "org.freedesktop.DBus.Properties.Get",
                                           "org.kde.StatusNotifierItem", "IconPixmap"});
    };
    const QString blink = iconNow(IDI_TRAY_BLINK);
    EXPECT_NE(blink, pixmaps);
    EXPECT_TRUE(blink.contains(QStringLiteral("(16, 16, ["))) << blink.left(200).toStdString();
    EXPECT_EQ(iconNow(IDI_TRAY_ONLINE), pixmaps);
    EXPECT_EQ(iconNow(IDI_TRAY_BLINK), blink);

    // The published menu: its texts with their mnemonics as dbusmenu marks
    // them, the separator, the submenu; a choice there is the owner's command.
    const QStringList menu = {"--dest", service, "--object-path", "/MenuBar"};
    const QString layout = Call(
        menu + QStringList{"--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    for (const char* expected :
         {"'label': <'助手(_F)'>", "'label': <'配置(_C)'>", "'type': <'separator'>",
          "'children-display': <'submenu'>", "'label': <'刷新(_R)'>"})
        EXPECT_TRUE(layout.contains(QString::fromUtf8(expected)))
            << expected << " in " << layout.toStdString();
    const QRegularExpressionMatch quit =
        QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'退出\\(_X\\)'>"))
            .match(layout);
    ASSERT_TRUE(quit.hasMatch()) << layout.toStdString();
    const QString answer = Call(menu + QStringList{"--method", "com.canonical.dbusmenu.Event",
                                                   quit.captured(1), "clicked", "<0>", "0"});
    EXPECT_EQ(answer.trimmed(), QStringLiteral("()"));
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& [message, wParam, lParam] : owner.messages)
            if (message == WM_COMMAND && LOWORD(wParam) == ID_APP_EXIT)
                return true;
        return false;
    })) << "退出 chosen in the panel's menu sent no command";
    EXPECT_TRUE(Call(menu + QStringList{"--method", "com.canonical.dbusmenu.Event", "999",
                                        "clicked", "<0>", "0"})
                    .contains(QStringLiteral("InvalidArgs")));

    // A panel that drops the item while it shows (one that failed to set it
    // up) gets it again, ten times a minute at most.
    auto registrations = [&] {
        panel->Said(QString());
        return panel->Output().count(QStringLiteral("item ") + service + u'\n');
    };
    const QStringList watcher = {"--dest",        "org.kde.StatusNotifierWatcher",
                                 "--object-path", "/StatusNotifierWatcher",
                                 "--method",      "org.kde.StatusNotifierWatcher.DropItem"};
    const QString busName = QDBusConnection::sessionBus().interface()->serviceOwner(service);
    auto drop = [&](const QString& id, int expected) {
        SCOPED_TRACE(id.toStdString());
        Call(watcher + QStringList{id});
        EXPECT_TRUE(WaitUntil([&] { return registrations() >= expected; }));
        EXPECT_FALSE(WaitUntil([&] { return registrations() > expected; }, 700))
            << panel->Output().toStdString();
    };
    // Each way watchers name an item; another item's drop is not this one's.
    drop(service, 2);
    drop(QStringLiteral("org.kde.StatusNotifierItem-1-1"), 2);
    drop(busName + QStringLiteral("/StatusNotifierItem"), 3);
    drop(busName + QStringLiteral("@/StatusNotifierItem"), 4);
    for (int registered = 5; registered <= 11; ++registered)
        drop(service, registered);
    drop(service, 11); // the eleventh drop in a minute

    // The panel ends: the item goes; it starts again: the item comes back.
    panel.reset();
    auto hasOwner = [&] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value();
    };
    EXPECT_TRUE(WaitUntil([&] { return !hasOwner(); })) << "the item stayed without a panel";
    panel = std::make_unique<FakePanel>();
    EXPECT_TRUE(WaitUntil([&] { return panel->Said("item " + service); }))
        << panel->Output().toStdString();

    Shell_NotifyIconW(NIM_DELETE, &data);
    EXPECT_TRUE(WaitUntil([&] { return !hasOwner(); })) << "the item stayed after its removal";
}

TEST(StatusNotifierTray, TheIconRegistersAndThePrimaryClickStandsForADoubleClick) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    FakePanel panel;
    ASSERT_TRUE(WaitUntil([&] { return panel.Said("ready\n"); })) << panel.Output().toStdString();

    RecordingWnd owner;
    NOTIFYICONDATAW data = IconData(owner.m_hWnd, u"您有3条最新消息");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    ASSERT_TRUE(WaitUntil([&] { return panel.Said("clicked ContextMenu"); }))
        << "the icon did not register with the panel: " << panel.Output().toStdString();
    EXPECT_TRUE(panel.Said(QStringLiteral("status Active"))) << panel.Output().toStdString();
    // First the icon asks the owner for the menu to publish, as a right
    // click (this owner pops none up), then the panel's clicks arrive.
    ASSERT_TRUE(WaitUntil([&] { return owner.MouseOf(WM_USER + 9).size() >= 5; }));
    EXPECT_EQ(owner.MouseOf(WM_USER + 9), kMenuThenClicks);

    // The panel shows the tooltip as markup: text from the server that looks
    // like markup reaches it escaped.
    lstrcpynW(data.szTip, u"<b>5</b> & <a href='smb://x/y'>点击</a>", 128);
    data.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    const QString tip =
        Call({"--dest", panel.Item(), "--object-path", "/StatusNotifierItem", "--method",
              "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip"});
    EXPECT_TRUE(tip.contains(
        QStringLiteral("&lt;b&gt;5&lt;/b&gt; &amp; &lt;a href='smb://x/y'&gt;点击&lt;/a&gt;")))
        << tip.toStdString();

    Shell_NotifyIconW(NIM_DELETE, &data);
}

} // namespace
