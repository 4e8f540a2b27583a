// AfxParseURL: an address split into its service, server, object (path and
// query) and port, as the internet classes see it.
#pragma once

#include "afx/InetDefs.h"
#include "afx/String.h"

#define AFX_INET_SERVICE_FTP 1
#define AFX_INET_SERVICE_HTTP 3
#define AFX_INET_SERVICE_HTTPS 4
#define AFX_INET_SERVICE_FILE 5
#define AFX_INET_SERVICE_UNK 0x1000

// FALSE for text that is no absolute address. The server comes back in lower
// case, the port is the scheme's default where the address names none, and
// the object is "/" where it is empty.
BOOL AfxParseURL(LPCWSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                 INTERNET_PORT& nPort);
