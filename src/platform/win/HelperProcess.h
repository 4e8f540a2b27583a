// What the program's helper processes (pinewick-browser, pinewick-sound) share:
// they run only for the program that started them, die with it, and print
// only what a user must know; and what they share with the program: their
// memory is theirs alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

class QObject;
class QProcess;
class QProcessEnvironment;

namespace platform::helper {

// What Qt and the libraries print is for developers: only fatal and critical
// errors (never a page's console, category "js") unless PINEWICK_DEBUG is set
// and not "0".
inline void QuietOutput(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    static const bool debug =
        !qEnvironmentVariableIsEmpty("PINEWICK_DEBUG") && qgetenv("PINEWICK_DEBUG") != "0";
    const char* category = context.category != nullptr ? context.category : "";
    if (debug ||
        ((type == QtCriticalMsg || type == QtFatalMsg) && std::strcmp(category, "js") != 0))
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Ties the process to the program that started it: it is killed when the
// program ends, and refuses to run when its parent is not `parent` (the
// program may have ended before this point, or another program started it).
inline bool TieToParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    return parent > 0 && getppid() == parent;
}

// No core file (and no other process of the user's) may read what the
// process holds: the password in the program, the session's cookies and the
// proxy's password in the engine's process. (A sanitizer's leak check reads
// the process the same way: such builds leave it.)
inline void KeepMemoryPrivate() {
#if defined(__SANITIZE_ADDRESS__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return;
#endif
#endif
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Lets go of the pages of code and read-only data of the library whose
// file name starts with `library`: what the process ran to start and to
// load a page is not needed while it idles. They stay in the system's file
// cache, which can reuse their memory first when it needs some; what runs
// again is mapped again from there (or read back from the file). Pages the
// process wrote (the relocated data the loader made read-only) stay.
// (Only a library the program itself never maps: what the program runs
// later must not wait.)
void GiveBackIdleCode(const char* library);

// Sets the environment variable for this program and the helpers it starts
// (the display's platform, the web engine's settings), remembering what the
// user had. The first value the user had is the one remembered.
void SetForThisProgram(const char* name, const QByteArray& value);

// The environment as the user gave it to the program: what other programs
// the program starts (the desktop's opener and the browser it starts) are
// given, without the settings meant for the program alone.
QProcessEnvironment UserEnvironment();

// The program's side: where the helper `name` stands, beside the executable.
QString HelperPath(const char* name);

// The program's side: a helper process for the program beside the
// executable, `path`, with `--parent <this process>` and the arguments. It
// prints where the program prints, reads nothing, and is killed when the
// program ends; `inChild` runs in it before the helper starts. Not started
// yet; a child of `parent`.
QProcess* NewHelperProcess(const QString& path, const QStringList& arguments, QObject* parent,
                           std::function<void()> inChild = {});

} // namespace platform::helper
