#include "afx/WinApp.h"

#include "afx/AfxRes.h"
#include "afx/DocTemplate.h"
#include "afx/Wnd.h"
#include "win/FolderTrust.h"
#include "win/HelperProcess.h"
#include "win/Icons.h"
#include "win/Resources.h"
#include "win/Windows.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <strings.h>
#include <vector>

namespace {
CWinApp* g_app = nullptr;
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    char byte = 1;
    (void)!write(g_signalPipe[0], &byte, 1);
}

// A desktop session ending (SIGTERM) or Ctrl+C ends the message loop the way
// the Exit command does, so the shutdown sequence still runs.
void quitOnSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        (void)!read(g_signalPipe[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}
// The desktop's session manager ends the program with the session by asking
// the application to quit (its die, after the session's save): from then on
// the session is ending, and windows that close only to hide or to go to the
// task bar let the quit through. A save alone (a checkpoint) ends nothing.
// The session never restores the program: its autostart entry starts it when
// the user asked for that, and only then.
bool g_sessionEnding = false;
class SessionEndWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            g_sessionEnding = true;
        return false;
    }
};
void followSessionManager() {
    qApp->installEventFilter(new SessionEndWatcher(qApp));
    auto neverRestart = [](QSessionManager& session) {
        session.setRestartHint(QSessionManager::RestartNever);
    };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, neverRestart);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, neverRestart);
}
// In a Wayland session a program may neither place its own windows nor keep
// them on top; through the session's X server (XWayland) it may, so the
// frame can park in its corner. The user's own choice of platform wins.
void preferX11() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        platform::helper::SetForThisProgram("QT_QPA_PLATFORM", "xcb");
}

// While the application connects to the display, Qt's fatal error (no
// platform plugin could be used: no X server, no Wayland compositor, or a
// plugin missing) ends the program as an error the user can read, not as a
// crash with a core dump.
bool g_connectingDisplay = false;
void endWithoutDisplay(QtMsgType type, const QString& message) {
    if (type != QtFatalMsg || !g_connectingDisplay)
        return;
    std::fprintf(stderr,
                 "%s\npinewick: no display could be used (DISPLAY=%s, WAYLAND_DISPLAY=%s)\n",
                 qPrintable(message), qgetenv("DISPLAY").constData(),
                 qgetenv("WAYLAND_DISPLAY").constData());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// PINEWICK_DEBUG (set, and not "0") shows everything the program and its
// libraries have to say.
bool debugOutput() {
    static const bool on = [] {
        const char* value = std::getenv("PINEWICK_DEBUG");
        return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
    }();
    return on;
}

// What Qt and the web engine print is for developers; a normal run prints
// only what the user must know: fatal and critical errors, and why the
// display or its platform plugin could not be used. Pages' console output
// (category "js") is the server's business, never the user's.
void quietOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (debugOutput()) {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        endWithoutDisplay(type, message);
        return;
    }
    endWithoutDisplay(type, message);
    const char* category = context.category != nullptr ? context.category : "";
    bool shown = (type == QtCriticalMsg || type == QtFatalMsg) && std::strcmp(category, "js") != 0;
    for (const char* meaningful : {"qt.qpa.xcb", "qt.qpa.plugin"})
        shown = shown || (type == QtWarningMsg && std::strcmp(category, meaningful) == 0);
    if (shown)
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

// The client shows small pages in a 240 by 480 window: software rendering is
// plenty for that, starts faster (no OpenGL context is made before the first
// window) and spares the web engine its GPU process. A user's own settings of
// these variables win. They are the program's and its helpers' alone: other
// programs it starts get the user's environment.
void AfxConfigureWebEngine() {
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        platform::helper::SetForThisProgram("QT_XCB_GL_INTEGRATION", "none");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        platform::helper::SetForThisProgram("QT_QUICK_BACKEND", "software");
    // Helper processes that need no sandbox are started directly instead of
    // from a zygote of their own kept for the whole run (one process less).
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::vector<const char*> wanted{"--disable-gpu", "--no-unsandboxed-zygote"};
    // The engine's own processes log to standard error as well: only their
    // fatal errors unless debugging.
    if (!debugOutput())
        wanted.push_back("--log-level=3");
    // Where the sandbox is off, the zygote serves nothing but a faster start
    // of the page's renderer, and stays for the whole run even while the
    // renderer of a hidden page is given back: renderers are started
    // directly instead. (With the sandbox on, it needs its zygote.)
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
        flags.contains("--no-sandbox"))
        wanted.push_back("--no-zygote");
    for (const char* flag : wanted)
        if (!flags.contains(flag))
            flags += QByteArray(" ") + flag;
    platform::helper::SetForThisProgram("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // The engine is loaded from its module after the application exists; it
    // wants contexts shared across the program, which only the application's
    // start can arrange.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// clang-format off
BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()
// clang-format on

CWinApp::CWinApp(LPCWSTR appName) {
    if (appName != nullptr) {
        m_strAppName = appName;
        m_pszAppName = m_strAppName;
    }
    m_hInstance = AfxGetInstanceHandle();
    g_app = this;
}

CWinApp::~CWinApp() {
    for (CDocTemplate* t : m_templates)
        delete t;
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::ExitInstance() { return m_nExitCode; }

int CWinApp::Run() {
    m_nExitCode = QApplication::instance() ? QApplication::exec() : 0;
    return ExitInstance();
}

// The profile lives under HKEY_CURRENT_USER\Software\<key>\<application name>;
// nothing in the program reads or writes it.
void CWinApp::SetRegistryKey(LPCWSTR registryKey) {
    m_strRegistryKey = registryKey;
    m_pszRegistryKey = m_strRegistryKey;
    m_pszProfileName = m_pszAppName;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU) { m_nMaxMRU = maxMRU; }

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) { m_templates.push_back(docTemplate); }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    for (size_t i = 1; i < m_arguments.size(); ++i) {
        const CString& arg = m_arguments[i];
        // Switches start with "/" or "-"; an absolute path such as
        // "/home/user/file" is a file name, not a switch.
        BOOL flag = !arg.IsEmpty() && (arg[0] == u'-' || (arg[0] == u'/' && arg.Find(u'/', 1) < 0));
        info.ParseParam(flag ? arg.Mid(1) : arg, flag, i + 1 == m_arguments.size());
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        if (!OnCmdMsg(ID_FILE_NEW, 0))
            OnFileNew();
        return m_pMainWnd != nullptr;
    case CCommandLineInfo::FileOpen:
        if (!m_templates.empty())
            m_templates.front()->OpenDocumentFile(info.m_strFileName);
        return m_pMainWnd != nullptr;
    case CCommandLineInfo::AppRegister:
    case CCommandLineInfo::AppUnregister:
        return FALSE; // registration work is done; the program ends
    default:
        return TRUE;
    }
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty())
        m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnAppExit() {
    if (m_pMainWnd != nullptr)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

HICON CWinApp::LoadIcon(UINT id) const {
    return LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id));
}

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->GetMainWnd() : nullptr; }
LPCWSTR AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : u""; }

bool AfxSessionEnding() { return g_sessionEnding; }

// Web pages are hosted by the browser view itself; there is nothing to enable.
void AfxEnableControlContainer() {}

namespace {

// A program folder another user can change is no program of this user's:
// nothing may be loaded or read from it (a language library, the engine,
// config.ini, pages). Qt itself looks there for plugins, so it is pointed at
// its own folder before it starts. Said on standard error now, in a box once
// there is a display.
std::optional<platform::TrustProblem> untrustedFolder() {
    std::optional<platform::TrustProblem> problem = platform::ProgramFolderTrustProblem();
    if (problem) {
        std::fprintf(stderr,
                     "pinewick: another user can change the program's folder (%s); nothing is "
                     "loaded or read from it\n",
                     problem->Describe(false).c_str());
        QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
    }
    return problem;
}

void tellUntrustedFolder(const platform::TrustProblem& problem) {
    const bool chinese = PRIMARYLANGID(GetUserDefaultLangID()) == 0x04;
    CString text = chinese ? u"其他用户能够改动程序所在的文件夹，程序不从中加载或读取任何内容：\n"
                           : u"Another user can change the program's folder, so nothing is loaded "
                             u"or read from it:\n";
    text += AfxFromUtf8(problem.Describe(chinese));
    text += chinese ? u"\n请把程序放在只有您或 root 能改动的文件夹里。"
                    : u"\nPut the program in a folder that only you or root can change.";
    CString caption;
    caption.LoadString(AFX_IDS_APP_TITLE);
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

// The program keeps its files beside itself (config.ini, the pages, the
// language libraries) in paths of at most MAX_PATH characters: a folder too
// long for them would have them cut short into another, wrong folder. Such a
// folder is refused before anything is read or written: said on standard
// error now, in a box once there is a display. The folder, when too long.
std::optional<std::string> folderTooLong() {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length != 0 && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        PathRemoveFileSpecW(path);
        // The longest name kept beside the program, and the terminator.
        if (std::char_traits<char16_t>::length(path) + 1 + std::strlen("config.ini") + 1 <=
            MAX_PATH)
            return std::nullopt;
    }
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("?");
    folder = folder.substr(0, folder.rfind('/'));
    std::fprintf(stderr,
                 "pinewick: the program's folder is too long (%zu bytes; at most %d characters "
                 "with its files): %s\n",
                 folder.size(), MAX_PATH - 12, folder.c_str());
    return folder;
}

void tellFolderTooLong(const std::string& folder) {
    const bool chinese = PRIMARYLANGID(GetUserDefaultLangID()) == 0x04;
    CString text = chinese ? u"程序所在文件夹的路径太长，程序无法使用：\n"
                           : u"The program's folder has too long a path to be used:\n";
    text += AfxFromUtf8(folder);
    text += chinese ? u"\n请把程序放在路径较短的文件夹里。"
                    : u"\nPut the program in a folder with a shorter path.";
    CString caption;
    caption.LoadString(AFX_IDS_APP_TITLE);
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

// Whether the command line asks for registration, or for an object server's
// start where there is no display: nothing of either needs a window.
bool windowlessRun(int argc, char** argv) {
    bool registration = false, embedding = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' && arg[0] != '/')
            continue;
        for (const char* name : {"register", "regserver", "unregister", "unregserver"})
            registration = registration || strcasecmp(arg + 1, name) == 0;
        for (const char* name : {"embedding", "automation"})
            embedding = embedding || strcasecmp(arg + 1, name) == 0;
    }
    const bool display =
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    return registration || (embedding && !display);
}

} // namespace

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr)
        return 1;
    platform::helper::KeepMemoryPrivate();
    const std::optional<platform::TrustProblem> untrusted = untrustedFolder();
    const std::optional<std::string> tooLong = untrusted ? std::nullopt : folderTooLong();
    preferX11();
    qInstallMessageHandler(quietOutput);
    AfxConfigureWebEngine();
    // The registration switches (and an object server's start where there
    // is no display) need no window: from a terminal over SSH or a package's
    // script they run without one.
    const bool windowless = windowlessRun(argc, argv);
    std::unique_ptr<QCoreApplication> qtApp;
    if (windowless) {
        qtApp = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        g_connectingDisplay = true;
        qtApp = std::make_unique<QApplication>(argc, argv);
        g_connectingDisplay = false;
        QApplication::setQuitOnLastWindowClosed(false);
    }
    if (untrusted) {
        if (!windowless)
            tellUntrustedFolder(*untrusted);
        return 1;
    }
    if (tooLong) {
        if (!windowless)
            tellFolderTooLong(*tooLong);
        return 1;
    }
    quitOnSignals();
    if (!windowless)
        followSessionManager();
    for (int i = 0; i < argc; ++i)
        app->m_arguments.push_back(AfxFromUtf8(argv[i]));
    if (app->m_pszAppName == nullptr) {
        static CString title;
        title.LoadString(AFX_IDS_APP_TITLE);
        app->m_pszAppName = title;
    }
    QCoreApplication::setApplicationName(QString::fromStdU16String(app->m_pszAppName));
    if (!app->InitApplication() || !app->InitInstance()) {
        if (app->m_pMainWnd != nullptr)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
