#include "win/HelperProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace platform::helper {

void GiveBackIdleCode(const char* library) {
    const size_t length = std::strlen(library);
    FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr)
        return;
    std::vector<std::pair<unsigned long, unsigned long>> unwritten;
    unsigned long start = 0, end = 0;
    bool candidate = false;
    char line[4096];
    while (std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, perms, &pathAt) >= 3 &&
            pathAt > 0) {
            start = from;
            end = to;
            // A mapping of the library that cannot be written.
            const char* name = std::strrchr(line + pathAt, '/');
            candidate = line[pathAt] == '/' && perms[0] == 'r' && perms[1] != 'w' &&
                        name != nullptr && std::strncmp(name + 1, library, length) == 0;
            continue;
        }
        // Only where no page was ever written (as the loader writes the
        // relocated data it then makes read-only): dropped, such a page would
        // come back from the file as it was before.
        unsigned long anonymous = 0;
        if (candidate && std::sscanf(line, "Anonymous: %lu kB", &anonymous) == 1) {
            if (anonymous == 0)
                unwritten.emplace_back(start, end);
            candidate = false;
        }
    }
    std::fclose(smaps);
    for (const auto& [from, to] : unwritten)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

namespace {
// The variables the program set for itself, with the user's values (none:
// the user had the variable unset). Written before the program's threads
// start.
std::map<std::string, std::optional<QByteArray>>& usersValues() {
    static std::map<std::string, std::optional<QByteArray>> values;
    return values;
}
} // namespace

void SetForThisProgram(const char* name, const QByteArray& value) {
    std::optional<QByteArray> users;
    if (qEnvironmentVariableIsSet(name))
        users = qgetenv(name);
    usersValues().try_emplace(name, users);
    qputenv(name, value);
}

QProcessEnvironment UserEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, users] : usersValues()) {
        const QString key = QString::fromStdString(name);
        if (users)
            environment.insert(key, QString::fromLocal8Bit(*users));
        else
            environment.remove(key);
    }
    return environment;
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
