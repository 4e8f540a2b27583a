// PlaySoundW: each sound is played by a process of its own, pinewick-sound
// beside the executable (sound/SoundPlayer.cpp), which ends with the sound;
// the program itself never maps the audio libraries (Qt Multimedia, the
// sound server's client, the decoders). The call returns at once; a new sound
// ends the one playing, and a file that cannot be found, read or played plays
// nothing, nor does any when the player cannot be started (as on an
// installation without it).
#include "win/HelperProcess.h"
#include "win/TestSeams.h"
#include "win/UserFiles.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <cstdio>

namespace {

// Kept only once a test has asked for it.
bool g_recording = false;
std::vector<platform::test::SoundRequest>& requests() {
    static std::vector<platform::test::SoundRequest> list;
    return list;
}

// A bare name is the program's own sound: the user's own copy, else the one
// beside the executable. Never the current folder, which may be anyone's
// (/tmp, a shared folder): its file would be decoded and played.
QString findSound(const QString& name) {
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? name : QString();
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const QString path = QString::fromStdString(platform::UserFileForReading(beside.toStdString()));
    return QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath() : QString();
}

// The player playing the last sound, until it has ended.
QPointer<QProcess> g_playing;

// Said once on standard error; the program then plays nothing it cannot.
void cannotPlay(const QString& why) {
    static bool said = false;
    if (said)
        return;
    said = true;
    std::fprintf(stderr, "sounds cannot be played: %s\n", qPrintable(why));
    std::fflush(stderr);
}

// Ends the sound playing; its process is reaped (and let go) once it has
// ended.
void stop() {
    if (g_playing != nullptr && g_playing->state() != QProcess::NotRunning)
        g_playing->kill();
    g_playing = nullptr;
}

void play(const QString& file) {
    stop();
    const QString path = platform::helper::HelperPath("pinewick-sound");
    if (!QFileInfo(path).isExecutable()) {
        cannotPlay(path + QLatin1String(" is missing or not executable"));
        return;
    }
    QProcess* process =
        platform::helper::NewHelperProcess(path, {file}, QCoreApplication::instance());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, path](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         cannotPlay(path + QLatin1String(": ") + process->errorString());
                         process->deleteLater();
                     });
    g_playing = process;
    process->start();
}

} // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
    if (sound == nullptr || (flags & SND_PURGE)) {
        stop();
        return TRUE;
    }
    QString name = QString::fromUtf16(sound);
    QString file = findSound(name);
    if (g_recording)
        requests().push_back({sound, file.toStdU16String()});
    AfxJournal(u"sound", sound, file.toStdU16String());
    if (file.isEmpty() || QCoreApplication::instance() == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    play(file);
    return TRUE;
}

namespace platform::test {
std::vector<SoundRequest> SoundRequests() { return requests(); }
void ClearSoundRequests() {
    g_recording = true;
    requests().clear();
}
} // namespace platform::test
