// The second half of every check: what the user sees and hears of it (the
// tray icon and its tip, the sound, the blinking, the page in the view).
#pragma once

#include "win/WinTypes.h"

// Shows the result of the new-message check: online (status 1) the server's
// information page, offline the local error page. Returns 1 when online.
int ShowCheckResult(int nCount, int nStatus);
