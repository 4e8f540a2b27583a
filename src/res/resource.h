// Resource numbers of the program: strings, dialogs, controls, menus,
// commands and icons. The texts live in Resources.cpp.
#pragma once

#include "afx/AfxRes.h"

// Dialogs
#define IDD_ABOUTBOX 100
#define IDD_CONNECT_SERVER 130
#define IDD_CONFIG 150

// Menus, accelerators, icons
#define IDR_MAINFRAME 128
#define IDR_TRAYMENU 145
#define IDI_TRAY_BLINK 147
#define IDI_TRAY_ONLINE 156
#define IDI_TRAY_OFFLINE 157

// Strings
#define IDS_MAIN_TITLE 105
#define IDS_ALREADY_RUNNING 106
#define IDS_RUN_FAILED 107
#define IDS_LOGGED_IN 108
#define IDS_INI_FAILED 110
#define IDS_LOGIN_FAILED 111
#define IDS_LOGIN_NO_TOKEN 113
#define IDS_LOGIN_RETRIES 114
#define IDS_SERVER_STATUS 115
#define IDS_SERVER_CONNECT 116
#define IDS_CHECK_CONNECT 117
#define IDS_OFFLINE 118
#define IDS_TOKEN_ERROR 119
#define IDS_REG_OPEN_FAILED 120
#define IDS_REG_WRITE_FAILED 121
#define IDS_REG_DELETE_FAILED 122
#define IDS_EMPTY_FIELDS 123
#define IDS_AUTH_SYSTEM 124
#define IDS_AUTH_DYNAMIC 125
#define IDS_NEW_MESSAGES 126
#define IDS_SHOW_WINDOW 127

// Controls of the login dialog
#define IDC_SERVER 1003
#define IDC_PORT 1004
#define IDC_ADVANCED 1015
#define IDC_USERNAME 1016
#define IDC_PASSWORD 1017
#define IDC_KEEP_PASSWORD 1018
#define IDC_AUTO_LOGIN 1019
#define IDC_SERVER_LABEL 1020
#define IDC_PASSWORD_LABEL 1021
#define IDC_USERNAME_LABEL 1022
#define IDC_PORT_LABEL 1023
#define IDC_CONTEXT 1024
#define IDC_CONTEXT_LABEL 1025
#define IDC_AUTH_MODE 1034

// Controls of the settings dialog
#define IDC_AUTOSTART 1028
#define IDC_QUIT_ON_CLOSE 1029
#define IDC_INTERVAL 1030
#define IDC_SOUND 1031
#define IDC_CFG_AUTO_LOGIN 1032
#define IDC_CFG_KEEP_PASSWORD 1033

// Commands
#define ID_TRAY_EXIT 32777
#define ID_TRAY_ABOUT 32778
#define ID_HELP_PAGE 32780
#define ID_CONFIG 32783
#define ID_REFRESH 32789
