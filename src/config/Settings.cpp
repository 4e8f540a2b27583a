/*
 * Maps config.ini keys onto AppSettings with their defaults. The password is only read, and
 * descrambled with CCrypt::kPasswordKey, when KEEPPASSWORD or AUTOLOGIN is set.
 */
#include "config/Settings.h"

namespace {

// 0/1 keys: any value above 0 counts as 1.
int readFlag(const CIniFile& ini, LPCWSTR section, LPCWSTR key, int missing) {
    // A value of "2" reads as 1, while "0", "-1" and text that is not a number read as 0.
    int value = 0;
    if (!ini.GetInt(section, key, value))
        return missing;
    return value > 0 ? 1 : 0;
}

CString storedPassword(const CIniFile& ini, const CCrypt& crypt) {
    CString scrambled;
    // A missing key leaves scrambled empty, and decrypting it gives an empty password.
    ini.GetString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD", scrambled);
    return crypt.Decrypt(scrambled, CCrypt::kPasswordKey);
}

} // namespace

void LoadAppSettings(const CIniFile& ini, const CCrypt& crypt, AppSettings& settings) {
    int value = 0;
    // value is used only when GetInt succeeds. A present but non-numeric value parses to 0, so
    // INTERVAL or PORT can end up 0.
    settings.authMode = ini.GetInt(INI_SECTION_LOGIN, u"AUTHMODE", value) ? value : 0;
    settings.checkIntervalMinutes = ini.GetInt(INI_SECTION_PROGRAM, u"INTERVAL", value) ? value : 3;
    settings.startWithWindows = readFlag(ini, INI_SECTION_PROGRAM, u"WINDOWSTART", 0);
    settings.quitOnClose = readFlag(ini, INI_SECTION_PROGRAM, u"REALQUIT", 0);
    settings.soundOn = readFlag(ini, INI_SECTION_PROGRAM, u"SOUND", 1);
    ini.GetString(INI_SECTION_LOGIN, u"USERNAME", settings.userName);

    if (readFlag(ini, INI_SECTION_LOGIN, u"KEEPPASSWORD", 0)) {
        settings.keepPassword = 1;
        settings.password = storedPassword(ini, crypt);
    } else {
        settings.keepPassword = 0;
    }
    // Automatic login needs the password, so it implies keeping it.
    if (readFlag(ini, INI_SECTION_LOGIN, u"AUTOLOGIN", 0)) {
        settings.autoLogin = 1;
        settings.keepPassword = 1;
        // The password is read here even when KEEPPASSWORD was off, so automatic login always has
        // it.
        settings.password = storedPassword(ini, crypt);
    } else {
        settings.autoLogin = 0;
    }

    if (!ini.GetString(INI_SECTION_SERVER, u"SERVER", settings.server))
        settings.server = u"127.0.0.1";
    settings.port = ini.GetInt(INI_SECTION_SERVER, u"PORT", value) ? value : 7890;
    if (!ini.GetString(INI_SECTION_SERVER, u"CONTEXT", settings.context))
        settings.context = u"oa";
}
