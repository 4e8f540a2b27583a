// Numbers the framework itself defines for resources and commands.
#pragma once

#define AFX_IDS_APP_TITLE 0xE000 // 57344
#define ID_APP_ABOUT 0xE140      // 57664
#define ID_APP_EXIT 0xE141       // 57665
#define ID_FILE_NEW 0xE100
#define AFX_IDP_PARSE_INT 0xF110       // 61712
#define AFX_IDP_PARSE_INT_RANGE 0xF112 // 61714
