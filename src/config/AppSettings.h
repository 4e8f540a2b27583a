// The settings of config.ini as the program holds them while it runs.
#pragma once

#include "afx/String.h"

struct AppSettings {
    CString server;
    int port = 7890;
    CString context;
    CString userName;
    CString password;        // plain, memory only
    CString dynamicPassword; // memory only, never stored
    int authMode = 0;        // 1: dynamic password; any other value: system password
    int keepPassword = 0;
    int autoLogin = 0;
    int checkIntervalMinutes = 3;
    int startWithWindows = 0;
    int quitOnClose = 0;
    int soundOn = 1;
};
