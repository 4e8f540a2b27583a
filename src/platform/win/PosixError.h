// Internal to the platform layer: the Windows error code for a POSIX errno,
// so that file operations report through GetLastError as the program expects.
#pragma once

#include "win/WinTypes.h"

DWORD AfxErrorFromErrno(int err);
