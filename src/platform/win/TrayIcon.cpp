// Icons in the notification area, on QSystemTrayIcon.
#include "win/HelperProcess.h"
#include "win/Icons.h"
#include "win/Native.h"
#include "win/StatusNotifierItem.h"
#include "win/TestSeams.h"
#include "win/TrayHost.h"
#include "win/TrayMenu.h"
#include "win/Windows.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QUrl>

#include <map>
#include <memory>

namespace {

struct TrayEntry {
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::u16string tip;
    // Qt's icon is a StatusNotifierItem (else an XEmbed icon).
    bool qtStatusNotifier = false;
    // Host generation the icon was added in: after a host appeared again,
    // adding the icon once more is what the program does, and succeeds.
    unsigned generation = 0;
    // What a StatusNotifierItem host shows on a right click (outlives qt).
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<QSystemTrayIcon> qt;
    // Our own StatusNotifierItem, shown instead of Qt's XEmbed icon while a
    // StatusNotifierItem host is there.
    std::unique_ptr<StatusNotifierItem> own;
    QMetaObject::Connection ownerGone;

    bool ShownAsStatusNotifier() const { return qtStatusNotifier || (own && own->IsVisible()); }
};

using Key = std::pair<HWND, UINT>;
std::map<Key, TrayEntry>& icons() {
    static std::map<Key, TrayEntry> table;
    return table;
}
unsigned g_hostGeneration = 0;

void present(Key key, TrayEntry& e);

void hookHostMonitor() {
    static bool hooked = false;
    if (hooked)
        return;
    hooked = true;
    QObject::connect(TrayHostMonitor::Instance(), &TrayHostMonitor::hostAppeared, [] {
        ++g_hostGeneration;
        static const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
        PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0);
    });
    QObject::connect(TrayHostMonitor::Instance(), &TrayHostMonitor::hostsChanged, [] {
        for (auto& [key, e] : icons())
            if (e.qt)
                present(key, e);
    });
}

AfxMenuSink& menuSink() {
    static AfxMenuSink sink;
    return sink;
}

// Asks the owner for the menu a right click would pop up, and publishes it.
void publishMenu(Key key, TrayEntry& e) {
    std::unique_ptr<QMenu> menu;
    menuSink() = [&menu](std::unique_ptr<QMenu> m) {
        if (!menu)
            menu = std::move(m);
    };
    for (UINT mouse : {WM_RBUTTONDOWN, WM_RBUTTONUP})
        if (!menu)
            SendMessageW(key.first, e.callbackMessage, key.second, static_cast<LPARAM>(mouse));
    menuSink() = nullptr;
    if (!menu)
        return;
    QString texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts += (texts.isEmpty() ? "" : "|") + action->text();
    AfxJournal(u"tray", u"menu", texts.toStdU16String());
    e.menu = std::move(menu);
    // (Qt's XEmbed icon would pop a menu set here up on a right click
    // itself, besides the program's own.)
    if (e.qtStatusNotifier)
        e.qt->setContextMenu(e.menu.get());
    if (e.own)
        e.own->SetMenu(e.menu.get());
}

std::u16string tipText(const NOTIFYICONDATAW& data) {
    size_t n = 0;
    while (n < _countof(data.szTip) && data.szTip[n] != 0)
        ++n;
    return std::u16string(data.szTip, n);
}

void deliver(HWND owner, UINT id, UINT message, std::initializer_list<UINT> mouse) {
    for (UINT m : mouse)
        PostMessageW(owner, message, id, static_cast<LPARAM>(m));
}

// statusNotifier: the click came through a StatusNotifierItem host, which
// has no double click: there its primary click (Activate) stands for the
// double click the program waits for.
void onActivated(Key key, QSystemTrayIcon::ActivationReason reason, bool statusNotifier) {
    auto it = icons().find(key);
    if (it == icons().end() || it->second.callbackMessage == 0)
        return;
    const TrayEntry& e = it->second;
    HWND owner = key.first;
    UINT id = key.second, message = e.callbackMessage;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (statusNotifier)
            deliver(owner, id, message, {WM_LBUTTONDBLCLK});
        else
            deliver(owner, id, message, {WM_LBUTTONDOWN, WM_LBUTTONUP});
        break;
    case QSystemTrayIcon::DoubleClick:
        deliver(owner, id, message, {WM_LBUTTONDBLCLK});
        break;
    case QSystemTrayIcon::Context:
        deliver(owner, id, message, {WM_RBUTTONDOWN, WM_RBUTTONUP});
        break;
    case QSystemTrayIcon::MiddleClick:
        deliver(owner, id, message, {WM_MBUTTONDOWN, WM_MBUTTONUP});
        break;
    default:
        break;
    }
}

QIcon iconOf(const TrayEntry& e) {
    return e.icon ? *reinterpret_cast<const QIcon*>(e.icon) : QIcon();
}

// The tip is plain text, and part of it may come from the server (a count
// sent as "<b>5</b>"). An XEmbed icon shows it as a Qt tooltip, which takes
// text that looks like markup for markup: say it is text. StatusNotifierItem
// hosts read every tooltip as markup: escape it.
QString markupTip(const TrayEntry& e) { return QString::fromStdU16String(e.tip).toHtmlEscaped(); }
QString qtTip(const TrayEntry& e) {
    QString tip = QString::fromStdU16String(e.tip);
    if (e.qtStatusNotifier)
        return tip.toHtmlEscaped();
    if (Qt::mightBeRichText(tip))
        return QStringLiteral("<html>") + tip.toHtmlEscaped() + QStringLiteral("</html>");
    return tip;
}

void apply(TrayEntry& e, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE)
        e.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) {
        e.icon = data.hIcon;
        e.qt->setIcon(iconOf(e));
        if (e.own)
            e.own->SetIcon(iconOf(e));
    }
    if (data.uFlags & NIF_TIP) {
        e.tip = tipText(data);
        e.qt->setToolTip(qtTip(e));
        if (e.own)
            e.own->SetToolTip(markupTip(e));
    }
}

// Shows the icon as the hosts there now can show it: Qt's icon, or our own
// StatusNotifierItem in its place.
void present(Key key, TrayEntry& e) {
    if (!TrayHostMonitor::Instance()->OwnStatusNotifierItems()) {
        if (e.own && e.own->IsVisible()) {
            e.own->Hide();
            AfxJournal(u"tray", u"kind xembed");
        }
        e.qt->show();
        return;
    }
    if (!e.own) {
        e.own = std::make_unique<StatusNotifierItem>();
        QObject::connect(e.own.get(), &StatusNotifierItem::activated,
                         [key](QSystemTrayIcon::ActivationReason r) { onActivated(key, r, true); });
        e.own->SetIcon(iconOf(e));
        e.own->SetToolTip(markupTip(e));
    }
    e.qt->hide();
    if (!e.menu && e.callbackMessage != 0)
        publishMenu(key, e);
    if (!e.own->IsVisible()) {
        e.own->Show();
        AfxJournal(u"tray", u"kind status-notifier", e.own->ServiceName().toStdU16String());
    }
}

void journal(const char16_t* what, const TrayEntry* e) {
    if (e == nullptr) {
        AfxJournal(u"tray", what);
        return;
    }
    std::u16string a = what;
    a += u" " + QString::number(AfxIconNumber(e->icon)).toStdU16String();
    AfxJournal(u"tray", a, e->tip);
}

} // namespace

AfxMenuSink& AfxTrackedMenuSink() { return menuSink(); }

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (data == nullptr || data->hWnd == nullptr || QCoreApplication::instance() == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Key key{data->hWnd, data->uID};
    auto it = icons().find(key);
    switch (message) {
    case NIM_ADD: {
        hookHostMonitor();
        if (it != icons().end() && it->second.generation == g_hostGeneration)
            return FALSE; // already there
        TrayEntry& e = icons()[key];
        e.generation = g_hostGeneration;
        // An icon from before the host appeared again is the same icon: Qt
        // docks it in the new host by itself (and registers it again with a
        // new StatusNotifierItem watcher); a second one would leave a gap.
        if (!e.qt) {
            e.qt = std::make_unique<QSystemTrayIcon>();
            e.qtStatusNotifier = TrayHostMonitor::Instance()->StatusNotifierIcons();
            QObject::connect(e.qt.get(), &QSystemTrayIcon::activated,
                             [key, sn = e.qtStatusNotifier](QSystemTrayIcon::ActivationReason r) {
                                 onActivated(key, r, sn);
                             });
        }
        if (!e.ownerGone)
            e.ownerGone = QObject::connect(AfxWidgetFromHandle(data->hWnd), &QObject::destroyed,
                                           [key] { icons().erase(key); });
        apply(e, *data);
        if (e.qtStatusNotifier && e.callbackMessage != 0 && !e.menu)
            publishMenu(key, e);
        present(key, e);
        journal(u"add", &e);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == icons().end())
            return FALSE;
        apply(it->second, *data);
        journal(u"modify", &it->second);
        return TRUE;
    case NIM_DELETE:
        if (it == icons().end())
            return FALSE;
        QObject::disconnect(it->second.ownerGone);
        icons().erase(it);
        journal(u"delete", nullptr);
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    const uintptr_t kFileNotFound = 2, kOk = 42;
    if (file == nullptr || *file == 0 || QCoreApplication::instance() == nullptr)
        return reinterpret_cast<HINSTANCE>(kFileNotFound);
    QString target = QString::fromUtf16(file);
    AfxJournal(u"shell", file);
    QUrl url = target.startsWith(u'/') ? QUrl::fromLocalFile(target) : QUrl(target);
    // The desktop's opener, and the browser it starts, run in the user's
    // environment, not with the settings this program made for itself.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return reinterpret_cast<HINSTANCE>(QDesktopServices::openUrl(url) ? kOk : kFileNotFound);
    QProcess process;
    process.setProgram(opener);
    process.setArguments({url.toString(QUrl::FullyEncoded)});
    process.setProcessEnvironment(platform::helper::UserEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    return reinterpret_cast<HINSTANCE>(process.startDetached() ? kOk : kFileNotFound);
}

namespace platform::test {

std::vector<TrayIconInfo> TrayIcons() {
    std::vector<TrayIconInfo> list;
    for (auto& [key, e] : icons())
        list.push_back(TrayIconInfo{key.first, key.second, e.callbackMessage, e.icon, e.tip,
                                    e.qt && (e.qt->isVisible() || e.ShownAsStatusNotifier())});
    return list;
}

void SimulateTrayHostAppeared() {
    hookHostMonitor();
    TrayHostMonitor::Instance()->SimulateHostAppeared();
}

void SimulateTrayClick(HWND owner, UINT id, int reason) {
    auto it = icons().find(Key{owner, id});
    onActivated(Key{owner, id}, static_cast<QSystemTrayIcon::ActivationReason>(reason),
                it != icons().end() && it->second.ShownAsStatusNotifier());
}

} // namespace platform::test
