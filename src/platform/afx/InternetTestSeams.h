// Hook for tests: shorter time-outs for the internet classes. Without it
// every request uses the defaults (60 s to connect, 30 s without data).
#pragma once

namespace platform::test {

// A value of 0 or less restores that default. The idle time counts in whole
// seconds (rounded up); the connect time in milliseconds.
void SetInternetTimeouts(int connectMs, int idleMs);

} // namespace platform::test
