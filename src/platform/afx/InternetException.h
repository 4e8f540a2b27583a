// CInternetException: a failure of the internet classes (name resolution,
// connection, sending, transfer), with a WinINet-style error number.
#pragma once

#include "afx/Exception.h"

class CInternetException : public CException {
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD dwError, UINT_PTR dwContext = 1)
        : m_dwError(dwError), m_dwContext(dwContext) {}

    DWORD m_dwError;
    UINT_PTR m_dwContext;
};

// Throws a new CInternetException, to be caught as CException* and freed
// with Delete().
[[noreturn]] void AfxThrowInternetException(UINT_PTR dwContext, DWORD dwError);
