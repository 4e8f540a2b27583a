// Processes as /proc shows them, for tests of what the client starts.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

// The children of `parent` whose name (as the kernel keeps it, at most 15
// characters) is `name`, running or not yet reaped.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name);
// The process and all its descendants.
std::vector<pid_t> ProcessTree(pid_t root);
// The process's arguments, its program first.
std::vector<std::string> CommandLine(pid_t pid);
// Whether the process is gone (or dead, waiting for whoever reaps it).
bool Gone(pid_t pid);

} // namespace pinewick::test
