#include "win/HelperProcess.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform::helper {

QString HelperPath(const char* name) {
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name);
}

QProcess* NewHelperProcess(const QString& path, const QStringList& arguments, QObject* parent,
                           std::function<void()> inChild) {
    auto* process = new QProcess(parent);
    process->setProgram(path);
    process->setArguments(QStringList{QStringLiteral("--parent"), QString::number(getpid())} +
                          arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([inChild = std::move(inChild)] {
        if (inChild)
            inChild();
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    return process;
}

} // namespace platform::helper
