/*
 * Splits an address with Qt's strict URL parser into service, server, object and port. Every
 * output is reset first, so an early FALSE leaves the service unknown, the strings empty and the
 * port invalid. A port out of range returns FALSE after the service has already been set.
 */
#include "afx/ParseUrl.h"

#include <QUrl>

BOOL AfxParseURL(LPCWSTR pstrURL, DWORD& dwServiceType, CString& strServer, CString& strObject,
                 INTERNET_PORT& nPort) {
    dwServiceType = AFX_INET_SERVICE_UNK;
    strServer.Empty();
    strObject.Empty();
    nPort = INTERNET_INVALID_PORT_NUMBER;
    if (pstrURL == nullptr)
        return FALSE;
    const QUrl url(QString::fromUtf16(pstrURL), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return FALSE;
    const QString scheme = url.scheme().toLower();
    int defaultPort = INTERNET_INVALID_PORT_NUMBER;
    if (scheme == QLatin1String("http")) {
        dwServiceType = AFX_INET_SERVICE_HTTP;
        defaultPort = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == QLatin1String("https")) {
        dwServiceType = AFX_INET_SERVICE_HTTPS;
        defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
    } else if (scheme == QLatin1String("ftp")) {
        dwServiceType = AFX_INET_SERVICE_FTP;
        // The FTP default is written as its number. For file and unknown schemes
        // INTERNET_INVALID_PORT_NUMBER is the default passed to port().
        defaultPort = 21;
    } else if (scheme == QLatin1String("file")) {
        dwServiceType = AFX_INET_SERVICE_FILE;
    }
    const int port = url.port(defaultPort);
    if (port < 0 || port > 65535)
        return FALSE;
    nPort = static_cast<INTERNET_PORT>(port);
    strServer = CString(url.host(QUrl::FullyDecoded).toLower().toStdU16String().c_str());
    QString object = url.path(QUrl::FullyEncoded);
    if (object.isEmpty())
        object = QStringLiteral("/");
    if (url.hasQuery())
        object += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    strObject = CString(object.toStdU16String().c_str());
    return TRUE;
}
