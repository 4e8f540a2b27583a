// Writing the registry: the small class the browser preparation uses, and the
// machine-wide Run value that starts the client with the desktop.
#pragma once

#include "afx/Afx.h"

// The Run key and the program's value in it.
extern const WCHAR g_szRunKey[];
extern const WCHAR g_szRunValueName[];

// Holds one key (a root key given to the constructor) and writes string
// values below it.
class CRegistry : public CObject {
public:
    explicit CRegistry(HKEY hRootKey);
    ~CRegistry() override;

    // path: the sub-key path, a backslash, the value name (without any
    // backslash the whole path is the sub-key and the value is its default).
    // The sub-key is opened, or created when missing. True if written.
    BOOL SetStringValue(LPCWSTR lpszPath, LPCWSTR lpszValue);
    void Flush();
    void Close();

private:
    HKEY m_hKey;
};

// Whether the Run value "Pinewick" exists and can be read, however long.
BOOL IsAutoStartRegistered();

// The argument in double quotes as a command line reads it back: a quote in
// it, and the backslashes before a quote, escaped with backslashes. (A
// folder's name may hold a quote here.)
CString QuoteCommandArgument(LPCWSTR lpszArgument);
