// Hook for tests: shorter time-outs for the internet classes. Without it
// every request uses the defaults: 60 s to connect, 30 s without data, and
// 90 s for the whole request, however slowly the server sends. The real
// client takes them from PINEWICK_INTERNET_TIMEOUTS ("connect,idle,total" in
// milliseconds) when that is set.
#pragma once

namespace platform::test {

// A value of 0 or less restores that default. The idle time counts in whole
// seconds (rounded up); the others in milliseconds.
void SetInternetTimeouts(int connectMs, int idleMs, int totalMs = 0);

} // namespace platform::test
