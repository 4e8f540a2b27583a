// Opens the program's dialogs one after another, as the program shows them,
// and saves a picture of each (its client area) as a PNG file:
//   login-collapsed.png   the login dialog as it opens when config.ini exists
//   login-expanded.png    the login dialog on a first run (server rows shown)
//   login-dynamic.png     the login dialog in dynamic-password mode
//   about.png             the About box
//   settings.png          the settings dialog, system password, registered
//                         to start with the desktop
//   settings-dynamic.png  the settings dialog in dynamic-password mode
// Usage: pinewick-shot-dialogs [output folder]
#include "app/AboutDlg.h"
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Registry.h"
#include "res/resource.h"
#include "ui/ConfigDlg.h"
#include "ui/ConnectServerDlg.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Waits for the next dialog to be shown, lets it paint, saves its picture
// and closes it with Escape.
class Photographer : public QObject {
public:
    explicit Photographer(QString path) : m_path(std::move(path)) {
        qApp->installEventFilter(this);
    }
    ~Photographer() override { qApp->removeEventFilter(this); }
    bool saved() const { return m_saved; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isWindow() && !m_seen) {
            m_seen = true;
            QTimer::singleShot(300, this, [this, dialog] {
                m_saved = dialog->grab().save(m_path, "PNG");
                std::printf("%s %s (%dx%d)\n", m_saved ? "saved" : "could not save",
                            qPrintable(m_path), dialog->width(), dialog->height());
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dialog, &escape);
            });
        }
        return false;
    }

private:
    QString m_path;
    bool m_seen = false;
    bool m_saved = false;
};

bool Shoot(const QString& path, const std::function<void()>& show) {
    Photographer photographer(path);
    show();
    return photographer.saved();
}

void ShowLogin(int configExisted, int authMode) {
    theApp.m_bConfigExisted = configExisted;
    theApp.m_bAutoLoginAllowed = 0;
    CConnectServerDlg dlg(u"张三", u"secret", 1, 0, u"oa.example.com", 7890, u"oa", authMode,
                          nullptr);
    dlg.DoModal();
}

void ShowSettings(int authMode) {
    g_appState = AppState{};
    g_appState.authMode = authMode;
    g_appState.checkIntervalMinutes = 3;
    g_appState.soundOn = 1;
    g_appState.keepPassword = authMode == 0;
    g_appState.autoLogin = authMode == 0;
    CConfigDlg dlg;
    dlg.DoModal();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    bool ok = true;
    ok &= Shoot(out.filePath(QStringLiteral("login-collapsed.png")), [] { ShowLogin(1, 0); });
    ok &= Shoot(out.filePath(QStringLiteral("login-expanded.png")), [] { ShowLogin(0, 0); });
    ok &= Shoot(out.filePath(QStringLiteral("login-dynamic.png")), [] { ShowLogin(0, 1); });
    ok &= Shoot(out.filePath(QStringLiteral("about.png")), [] {
        CAboutDlg about;
        about.DoModal();
    });
    // The settings dialog reads the registry: a scratch one, registered to
    // start with the desktop.
    QTemporaryDir scratch;
    for (const char* name : {"PINEWICK_REGISTRY_USER", "PINEWICK_REGISTRY_MACHINE"})
        qputenv(name,
                scratch.filePath(QString::fromLatin1(name) + QStringLiteral(".reg")).toUtf8());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "PINEWICK_REGISTRY_VOLATILE"})
        qputenv(name, scratch.filePath(QString::fromLatin1(name)).toUtf8());
    CRegistry machine(HKEY_LOCAL_MACHINE);
    std::u16string run = std::u16string(g_szRunKey) + u"\\" + g_szRunValueName;
    ok &= machine.SetStringValue(run.c_str(), u"\"/opt/pinewick/pinewick\"") != FALSE;
    machine.Close();
    ok &= Shoot(out.filePath(QStringLiteral("settings.png")), [] { ShowSettings(0); });
    ok &= Shoot(out.filePath(QStringLiteral("settings-dynamic.png")), [] { ShowSettings(1); });
    return ok ? 0 : 1;
}
