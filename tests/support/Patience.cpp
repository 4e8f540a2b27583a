/*
 * Scales a test's wait by PINEWICK_TEST_TIME_SCALE, read once on first use.
 */
#include "support/Patience.h"

#include <cstdlib>

namespace pinewick::test {

std::chrono::milliseconds ClientWait(std::chrono::milliseconds timeout) {
    static const int scale = [] {
        const char* text = std::getenv("PINEWICK_TEST_TIME_SCALE");
        const int value = text ? std::atoi(text) : 1;
        // Unset, non-numeric or outside 1 to 100 means 1; with 3, a 2000 ms wait becomes 6000 ms.
        return value >= 1 && value <= 100 ? value : 1;
    }();
    return timeout * scale;
}

} // namespace pinewick::test
