// The Debian package of this build folder, for tests: built with cpack into
// a folder of the test's own (the build folder gets no package), and
// unpacked as dpkg would install it.
//
//   TempDir out("pinewick-deb"), root("pinewick-root");
//   std::string deb = BuildDebPackage(out.path());      // "" on failure
//   ASSERT_TRUE(UnpackDebPackage(deb, root.path()));
//   // root.path() + "/usr/bin/pinewick" runs the installed program.
#pragma once

#include <string>
#include <vector>

namespace pinewick::test {

struct CommandResult {
    int exitCode = -1;   // -1: did not start or did not end in time
    std::string output;  // standard output and standard error, interleaved
};

// Runs a program (no shell) and waits for it, at most timeoutMs.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutMs = 120000);

// Runs `cpack -G DEB` on this build folder's CPackConfig.cmake with outDir as
// the output folder; returns the path of pinewick_<version>_<arch>.deb, or an
// empty string with cpack's output in *log. The build must be up to date:
// cpack packs what the build made, it builds nothing.
std::string BuildDebPackage(const std::string& outDir, std::string* log = nullptr);

// `dpkg -x deb root`: the package's files under root as they would be under
// /. root itself is made 0755 so that any user can reach the program in it.
bool UnpackDebPackage(const std::string& deb, const std::string& root, std::string* log = nullptr);

} // namespace pinewick::test
