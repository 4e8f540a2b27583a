// The pages the portal view shows: the local start and error pages beside
// the executable, and the server's pages fetched by a post.
#pragma once

#include "afx/Afx.h"

// The executable's full path without its last component, no trailing "/"
// (the folder of /opt/pinewick/pinewick is /opt/pinewick; of /pinewick, "/").
CString GetModuleDirectory();

// The local start page, flash.htm.
void ShowStartPage();
// The local error page, error.htm.
void ShowErrorPage();
// The server's answer to a post of body to address, with the header lines,
// fetched from the server every time and kept in no cache and no history.
void ShowServerPage(LPCWSTR lpszAddress, LPCWSTR lpszBody, LPCWSTR lpszHeaders);
