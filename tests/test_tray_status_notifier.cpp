// The tray icon on a desktop whose panel speaks StatusNotifierItem over
// D-Bus: the icon registers with the panel's watcher, shows its tooltip
// there (escaped: the panel reads it as markup), and the panel's primary
// click (Activate), which stands for the double click that protocol lacks,
// reaches the owner as WM_LBUTTONDBLCLK. Runs on a private session bus
// (dbus-run-session), where a small program plays the panel.
#include "afx/Afx.h"
#include "res/resource.h"
#include "support/EventLoop.h"
#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>

using namespace pinewick::test;

namespace {

TEST(StatusNotifierTray, TheIconRegistersAndThePrimaryClickStandsForADoubleClick) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    QProcess panel;
    panel.start(QStringLiteral(PINEWICK_FAKE_SNI_WATCHER), {});
    QString output;
    auto said = [&](const QString& line) {
        output += QString::fromUtf8(panel.readAllStandardOutput());
        return output.contains(line);
    };
    ASSERT_TRUE(WaitUntil([&] { return said("ready\n"); })) << output.toStdString();

    RecordingWnd owner;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner.m_hWnd;
    data.uID = 1234;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 9;
    data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY_ONLINE));
    lstrcpynW(data.szTip, u"您有3条最新消息", 128);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    ASSERT_TRUE(WaitUntil([&] { return said("clicked ContextMenu"); }))
        << "the icon did not register with the panel: " << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("status Active"))) << output.toStdString();
    // First the icon asks the owner for the menu to publish, as a right
    // click (this owner pops none up), then the panel's clicks arrive.
    ASSERT_TRUE(WaitUntil([&] { return owner.MouseOf(WM_USER + 9).size() >= 5; }));
    EXPECT_EQ(owner.MouseOf(WM_USER + 9),
              (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                                   WM_RBUTTONUP}));

    // The panel shows the tooltip as markup: text from the server that looks
    // like markup reaches it escaped.
    const int item = output.indexOf(QStringLiteral("item "));
    ASSERT_GE(item, 0) << output.toStdString();
    const QString service = output.mid(item + 5, output.indexOf(u'\n', item) - item - 5);
    lstrcpynW(data.szTip, u"<b>5</b> & <a href='smb://x/y'>点击</a>", 128);
    data.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    QProcess get;
    get.start(QStringLiteral("gdbus"),
              {"call", "--session", "--dest", service, "--object-path", "/StatusNotifierItem",
               "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
               "ToolTip"});
    ASSERT_TRUE(WaitUntil([&] { return get.state() == QProcess::NotRunning; }));
    const QString tip = QString::fromUtf8(get.readAllStandardOutput());
    EXPECT_TRUE(tip.contains(
        QStringLiteral("&lt;b&gt;5&lt;/b&gt; &amp; &lt;a href='smb://x/y'&gt;点击&lt;/a&gt;")))
        << tip.toStdString() << QString::fromUtf8(get.readAllStandardError()).toStdString();

    Shell_NotifyIconW(NIM_DELETE, &data);
    panel.kill();
    panel.waitForFinished();
}

} // namespace
