// Icons from the resource modules.
#pragma once

#include "win/WinTypes.h"

#define MAKEINTRESOURCEW(i)                                                                        \
    (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// The icon with the given number from the module's tables (the current
// resource module when module is null). Icons live as long as the program.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// The resource number an icon was loaded from (0 for none): for reports.
UINT AfxIconNumber(HICON icon);
