// Reading config.ini into the settings record, with the defaults and rules of
// every key.
#pragma once

#include "config/AppSettings.h"
#include "config/Crypt.h"
#include "config/IniFile.h"

// Section names of config.ini.
#define INI_SECTION_PROGRAM u"PINEWICK"
#define INI_SECTION_LOGIN u"LOGININFO"
#define INI_SECTION_SERVER u"SERVERINFO"

// Fills settings from the store, in the order AUTHMODE, INTERVAL,
// WINDOWSTART, REALQUIT, SOUND, USERNAME, KEEPPASSWORD, AUTOLOGIN, SERVER,
// PORT, CONTEXT. A missing key takes its default; a key present with an
// empty value gives empty text or 0.
void LoadAppSettings(const CIniFile& ini, const CCrypt& crypt, AppSettings& settings);
