// PlaySoundW on Qt Multimedia, in the module pinewick-sound.so (see
// sound/SoundModule.h), loaded at the first sound. The sound plays from the
// event loop; the call returns at once, and a file that cannot be found, read
// or played plays nothing, nor does any when the module cannot be loaded (as
// on a machine without an audio device).
#include "sound/SoundModule.h"
#include "win/TestSeams.h"
#include "win/UserFiles.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <dlfcn.h>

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

// The player module beside the executable, loaded at the first sound that
// is to play; null (and said once on standard error) when it cannot be.
struct Player {
    platform::sound::PlayFunction play = nullptr;
    platform::sound::StopFunction stop = nullptr;
};
bool g_loaded = false;

const Player* LoadPlayer() {
    static const Player player = [] {
        g_loaded = true;
        const QByteArray path = QFile::encodeName(QCoreApplication::applicationDirPath() + u'/' +
                                                  QLatin1String(platform::sound::kModuleFile));
        void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        Player p;
        if (module != nullptr) {
            p.play = reinterpret_cast<platform::sound::PlayFunction>(
                dlsym(module, platform::sound::kPlaySymbol));
            p.stop = reinterpret_cast<platform::sound::StopFunction>(
                dlsym(module, platform::sound::kStopSymbol));
        }
        if (p.play == nullptr || p.stop == nullptr) {
            const char* why = dlerror();
            std::fprintf(stderr, "sounds cannot be played: %s\n",
                         why != nullptr ? why : path.constData());
            p = Player{};
        }
        return p;
    }();
    return player.play != nullptr ? &player : nullptr;
}

// Stops the sound playing; there is none before the module was loaded.
void stop() {
    if (!g_loaded)
        return;
    if (const Player* player = LoadPlayer())
        player->stop();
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
    if (const Player* player = LoadPlayer())
        player->play(file.toUtf8().constData());
    return TRUE;
}

namespace platform::test {
std::vector<SoundRequest> SoundRequests() { return requests(); }
void ClearSoundRequests() {
    g_recording = true;
    requests().clear();
}
} // namespace platform::test
