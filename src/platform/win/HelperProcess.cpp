#include "win/HelperProcess.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21 // Linux 5.4
#endif

namespace platform::helper {

void GiveBackIdleCode(const char* library) {
    const size_t length = std::strlen(library);
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0, end = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 ||
            pathAt == 0 || line[pathAt] != '/' || perms[0] != 'r' || perms[1] == 'w')
            continue;
        const char* name = std::strrchr(line + pathAt, '/') + 1;
        if (std::strncmp(name, library, length) != 0)
            continue;
        // (A kernel without MADV_PAGEOUT refuses it: nothing is given back.)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
    }
    std::fclose(maps);
}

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
