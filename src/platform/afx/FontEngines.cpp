#include "afx/FontEngines.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace {

// The file of the desktop's sans-serif font, which every desktop with text
// has; empty when fontconfig names none.
QString someFontFile() {
    QString path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr)
        return path;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            path = QString::fromUtf8(reinterpret_cast<const char*>(file));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

} // namespace

void platform::ReleaseFontEngines() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    // Qt has no call for it, but it drops its font engines whenever its font
    // database changes, and registering a font and removing it again is such
    // a change. Engines no widget holds end with that, and with the last of
    // a file's engines the file is closed.
    const QString file = someFontFile();
    if (file.isEmpty())
        return;
    const int id = QFontDatabase::addApplicationFont(file);
    if (id >= 0)
        QFontDatabase::removeApplicationFont(id);
}
