// pinewick-sound: plays one sound for the program, then ends.
//
//   pinewick-sound --parent <pid> <file>
//
// The program starts it beside its executable for each sound (see
// win/Sound.cpp), so that the audio libraries (Qt Multimedia, the sound
// server's client, the decoders) are mapped only in this short-lived process,
// never in the program. It ends when the sound has played or could not be,
// after kMaxSeconds at the latest, and never outlives the program: it dies with it
// and refuses to run for any other parent.
#include "win/HelperProcess.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The longest the process may live, in seconds: a sound server that does not
// answer holds it before it has a sound to play.
constexpr unsigned kMaxSeconds = 30;

} // namespace

int main(int argc, char** argv) {
    // The process never outlives the program that started it, nor kMaxSeconds
    // (SIGALRM ends it).
    alarm(kMaxSeconds);
    pid_t parent = 0;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--parent") == 0 && i + 1 < argc)
            parent = static_cast<pid_t>(std::atol(argv[++i]));
        else
            file = argv[i];
    }
    if (!platform::helper::TieToParent(parent) || file == nullptr || *file == 0) {
        std::fputs("pinewick-sound: only the program starts this\n", stderr);
        return 2;
    }
    qInstallMessageHandler(platform::helper::QuietOutput);
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(file);
    // How it ended, for developers (PINEWICK_DEBUG).
    auto end = [&path](int code, const char* how) {
        qDebug("pinewick-sound: %s: %s", qPrintable(path), how);
        QCoreApplication::exit(code);
    };
    // Without an audio device a sound would seem to play for ever.
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        qDebug("pinewick-sound: %s: no audio device", qPrintable(path));
        return 1;
    }
    QSoundEffect effect;
    bool started = false;
    QObject::connect(&effect, &QSoundEffect::statusChanged, &app, [&] {
        if (effect.status() == QSoundEffect::Ready && !started) {
            started = true;
            effect.play();
        } else if (effect.status() == QSoundEffect::Error) {
            end(1, "cannot be played");
        }
    });
    QObject::connect(&effect, &QSoundEffect::playingChanged, &app, [&] {
        if (started && !effect.isPlaying())
            end(0, "played");
    });
    effect.setSource(QUrl::fromLocalFile(path));
    return QCoreApplication::exec();
}
