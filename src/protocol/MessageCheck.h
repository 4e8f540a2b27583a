// The periodic check: asks the server how many new messages the user has and
// keeps loginStatus and statusText up to date.
#pragma once

#include "win/WinTypes.h"

// The shortest check period; a stored interval below it (possible only by
// editing config.ini) would otherwise make the timer fire continuously.
constexpr int kMinCheckIntervalMinutes = 1;

// (Re)starts the check timer with the period checkIntervalMinutes.
void StartCheckTimer();
void CALLBACK OnCheckTimer(HWND hWnd, UINT nMsg, UINT_PTR nIDEvent, DWORD dwTime);
// One check: the newMessage request, the tray blink stopped, then what the
// check found shown (ShowCheckResult).
void CheckNow();
// The newMessage request; returns the count of new messages (0 unless the
// answer is good) and sets loginStatus (1 online, 2 failed) and statusText.
int CheckNewMessages();
