// The one process-wide record of settings and session values, touched only
// on the user-interface thread.
#pragma once

#include "config/AppSettings.h"
#include "win/WinTypes.h"

struct AppState : AppSettings {
    int loginStatus = 0; // 0 never logged in, 1 online, 2 the last check failed
    CString sessionToken;
    CString userLabel;
    CString statusText;
    UINT_PTR checkTimerId = 0;
    UINT_PTR blinkTimerId = 0;
};

extern AppState g_appState;
