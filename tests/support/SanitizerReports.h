// In the sanitizer build, the reports of the processes a test starts (the
// client, the demo server, helper programs) go to files in a folder of the
// test's own, since their output is seldom read; the test fails when any
// process wrote one. A test's own reports still go to its standard error.
#pragma once

#include <string>

namespace pinewick::test {

class SanitizerReports {
public:
    // Reads PINEWICK_SANITIZER_REPORTS (the folder, set by the build for the
    // sanitizer build's tests); without it nothing happens. Empties the
    // folder and points the child processes' sanitizers at it.
    SanitizerReports();
    // Prints every report found; false when any tells of an error.
    bool check() const;

private:
    std::string m_folder;
};

} // namespace pinewick::test
