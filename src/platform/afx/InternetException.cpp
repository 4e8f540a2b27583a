/*
 * Each failure throws its own heap-allocated exception, carrying the error and context.
 */
#include "afx/InternetException.h"

IMPLEMENT_DYNAMIC(CInternetException, CException)

void AfxThrowInternetException(UINT_PTR dwContext, DWORD dwError) {
    throw new CInternetException(dwError, dwContext);
}
