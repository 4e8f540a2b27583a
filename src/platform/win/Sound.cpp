// PlaySoundW on Qt Multimedia. The sound plays from the event loop; the call
// returns at once, and a file that cannot be found, read or played plays
// nothing.
#include "win/TestSeams.h"
#include "win/UserFiles.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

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

// The one sound playing. It is let go once it has ended, so the audio
// device is held only while a sound plays.
QPointer<QSoundEffect> g_playing;

void stop() {
    if (g_playing != nullptr) {
        g_playing->stop();
        g_playing->deleteLater();
    }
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
    stop();
    auto* effect = new QSoundEffect(QCoreApplication::instance());
    g_playing = effect;
    QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
        else if (effect->status() == QSoundEffect::Error)
            effect->deleteLater();
    });
    QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
        if (!effect->isPlaying() && effect->status() == QSoundEffect::Ready)
            effect->deleteLater();
    });
    effect->setSource(QUrl::fromLocalFile(file));
    return TRUE;
}

namespace platform::test {
std::vector<SoundRequest> SoundRequests() { return requests(); }
void ClearSoundRequests() {
    g_recording = true;
    requests().clear();
}
} // namespace platform::test
