// pinewick-sound.so: the sound player on Qt Multimedia (see SoundModule.h).
#include "sound/SoundModule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace {

// The one sound playing. It is let go once it has ended, so the audio
// device is held only while a sound plays.
QPointer<QSoundEffect> g_playing;

void stopPlaying() {
    if (g_playing != nullptr) {
        g_playing->stop();
        g_playing->deleteLater();
        g_playing = nullptr;
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void pinewick_sound_play(const char* file) {
    stopPlaying();
    if (file == nullptr || QCoreApplication::instance() == nullptr)
        return;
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
    effect->setSource(QUrl::fromLocalFile(QString::fromUtf8(file)));
}

extern "C" __attribute__((visibility("default"))) void pinewick_sound_stop() { stopPlaying(); }
