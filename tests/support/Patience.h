// How long a test waits for the client (or for what the client does): as
// long as asked, times PINEWICK_TEST_TIME_SCALE where that is set. The
// sanitizer build sets it: its client starts and answers several times slower,
// most of all its first start, which loads the web engine cold.
#pragma once

#include <chrono>

namespace pinewick::test {

std::chrono::milliseconds ClientWait(std::chrono::milliseconds timeout);

} // namespace pinewick::test
