// Opens the program's dialogs one after another, as the program shows them,
// and saves a picture of each (its client area) as a PNG file:
//   login-collapsed.png   the login dialog as it opens when config.ini exists
//   login-expanded.png    the login dialog on a first run (server rows shown)
//   login-dynamic.png     the login dialog in dynamic-password mode
//   about.png             the About box
//   settings.png          the settings dialog, system password, registered
//                         to start with the desktop
//   settings-dynamic.png  the settings dialog in dynamic-password mode
//   page-flash.png        the start page (flash.htm) in the frame's 240x480
//   page-error.png        the error page (error.htm) likewise
// Like the program, it takes the language library for the user's locale
// (0x<language id>.so beside the executable) when there is one; a suffix
// given after the folder is added to each picture's name ("-en_US").
// Usage: pinewick-shot-dialogs [output folder [suffix]]
#include "app/AboutDlg.h"
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Registry.h"
#include "res/resource.h"
#include "ui/ConfigDlg.h"
#include "ui/ConnectServerDlg.h"

#include "afx/Afx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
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

// A browser view in a frame, as the program's window shows its pages.
class PageView : public CHtmlView {
    DECLARE_DYNCREATE(PageView)

public:
    void OnDocumentComplete(LPCWSTR) override { ++completed; }
    int completed = 0;
};
IMPLEMENT_DYNCREATE(PageView, CHtmlView)

void Wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool ShootPages(const QDir& out, const QString& suffix) {
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(PageView);
    auto* frame = new CFrameWnd;
    if (!frame->LoadFrame(128, WS_OVERLAPPEDWINDOW, nullptr, &context))
        return false;
    auto* view = static_cast<PageView*>(frame->GetActiveView());
    frame->ShowWindow(SW_SHOW);
    bool ok = true;
    for (const char* page : {"flash", "error"}) {
        int before = view->completed;
        QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/%1.htm").arg(QLatin1String(page));
        view->Navigate2(AfxFromUtf8(QStringLiteral("file://%1").arg(file).toStdString()));
        Wait([&] { return view->completed > before; }, 30000);
        auto* browser = reinterpret_cast<QWidget*>(frame->m_hWnd)->findChild<QWebEngineView*>();
        if (browser == nullptr)
            return false;
        browser->resize(240, 480);
        Wait([] { return false; }, 1500); // lays out and paints at the new size
        QString path = out.filePath(QStringLiteral("page-%1%2.png").arg(QLatin1String(page), suffix));
        bool saved = browser->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
        ok &= saved;
    }
    frame->DestroyWindow();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    const QString suffix = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto name = [&](const char* base) {
        return out.filePath(QLatin1String(base) + suffix + QStringLiteral(".png"));
    };
    // The user's language, looked up as start-up does.
    CString languageFile;
    languageFile.Format(u"%s/0x%04x.so",
                        static_cast<LPCWSTR>(AfxFromUtf8(QCoreApplication::applicationDirPath().toStdString())),
                        static_cast<unsigned>(GetUserDefaultLangID()));
    if (HINSTANCE language = LoadLibraryW(languageFile))
        AfxSetResourceHandle(language);
    bool ok = true;
    ok &= Shoot(name("login-collapsed"), [] { ShowLogin(1, 0); });
    ok &= Shoot(name("login-expanded"), [] { ShowLogin(0, 0); });
    ok &= Shoot(name("login-dynamic"), [] { ShowLogin(0, 1); });
    ok &= Shoot(name("about"), [] {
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
    ok &= Shoot(name("settings"), [] { ShowSettings(0); });
    ok &= Shoot(name("settings-dynamic"), [] { ShowSettings(1); });
    ok &= ShootPages(out, suffix);
    return ok ? 0 : 1;
}
