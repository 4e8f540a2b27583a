// The login exchange: posts the user name and the wrapped password to the
// server and, on success, fills the session fields.
#pragma once

#include "win/WinTypes.h"

#include <string>

// 1 when the server accepted the login, 0 otherwise (after telling the user
// why). Works on g_appState and the application object.
int Login();

// "r:password" with r = rand() & 0xFF, as UTF-8 in Base64: the p value
// before percent-encoding. Empty when the UTF-8 form exceeds 256 bytes.
std::string WrapPassword(LPCWSTR password);
