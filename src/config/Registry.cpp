/*
 * Holds the registry helpers. CRegistry closes the root key it was given when it is destroyed.
 * IsAutoStartRegistered probes the machine-wide Run value, and QuoteCommandArgument quotes one
 * argument for a command line.
 */
#include "config/Registry.h"

#include <vector>

const WCHAR g_szRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const WCHAR g_szRunValueName[] = u"Pinewick";

CRegistry::CRegistry(HKEY hRootKey) : m_hKey(hRootKey) {}

CRegistry::~CRegistry() { Close(); }

BOOL CRegistry::SetStringValue(LPCWSTR lpszPath, LPCWSTR lpszValue) {
    CString strPath(lpszPath);
    CString strKey = strPath;
    CString strName;
    // "Soft\\App\\Name" splits into the key "Soft\\App" and the value name "Name". Without a
    // backslash the name stays empty, which writes the key's default value.
    int nSlash = strPath.ReverseFind(u'\\');
    if (nSlash >= 0) {
        strKey = strPath.Left(nSlash);
        strName = strPath.Mid(nSlash + 1);
    }

    HKEY hSubKey = nullptr;
    if (RegOpenKeyExW(m_hKey, strKey, 0, KEY_ALL_ACCESS, &hSubKey) != ERROR_SUCCESS) {
        DWORD dwDisposition = 0;
        // A key created here is volatile, so the registry drops it at the next restart. A key that
        // already exists keeps its own kind.
        if (RegCreateKeyExW(m_hKey, strKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &hSubKey, &dwDisposition) != ERROR_SUCCESS)
            hSubKey = nullptr;
    }
    if (hSubKey == nullptr)
        return FALSE;
    // REG_SZ wants the size in bytes with the terminator, so "ab" is (2 + 1) * 2 = 6.
    DWORD cbData = static_cast<DWORD>((lstrlenW(lpszValue) + 1) * sizeof(WCHAR));
    LSTATUS status = RegSetValueExW(hSubKey, strName, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(lpszValue), cbData);
    RegCloseKey(hSubKey);
    return status == ERROR_SUCCESS;
}

void CRegistry::Flush() {
    if (m_hKey != nullptr)
        RegFlushKey(m_hKey);
}

void CRegistry::Close() {
    if (m_hKey != nullptr) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
}

BOOL IsAutoStartRegistered() {
    HKEY hKey = nullptr;
    // RegCreateKeyW creates the Run key when it is missing. When it can be neither opened nor
    // created, for example without rights, the result is FALSE.
    if (RegCreateKeyW(HKEY_LOCAL_MACHINE, g_szRunKey, &hKey) != ERROR_SUCCESS)
        return FALSE;
    // The value is written whole, so it is read whole: its size first.
    DWORD cbData = 0;
    DWORD dwType = REG_SZ;
    LSTATUS status = RegQueryValueExW(hKey, g_szRunValueName, nullptr, &dwType, nullptr, &cbData);
    if (status == ERROR_SUCCESS) {
        std::vector<BYTE> data(cbData + sizeof(WCHAR));
        // This reads with the size reported by the first query. A value that grew in between gives
        // an error and so FALSE.
        status = RegQueryValueExW(hKey, g_szRunValueName, nullptr, &dwType, data.data(), &cbData);
    }
    RegCloseKey(hKey);
    return status == ERROR_SUCCESS;
}

CString QuoteCommandArgument(LPCWSTR lpszArgument) {
    CString strQuoted(u"\"");
    int nBackslashes = 0;
    for (LPCWSTR p = lpszArgument; p != nullptr && *p != 0; ++p) {
        if (*p == u'\\') {
            ++nBackslashes;
            continue;
        }
        // Backslashes count only before a quote: doubled there, and one
        // more escapes the quote itself.
        for (int i = 0; i < (*p == u'"' ? 2 * nBackslashes + 1 : nBackslashes); ++i)
            strQuoted += u'\\';
        strQuoted += *p;
        nBackslashes = 0;
    }
    for (int i = 0; i < 2 * nBackslashes; ++i)
        strQuoted += u'\\';
    return strQuoted + u"\"";
}
