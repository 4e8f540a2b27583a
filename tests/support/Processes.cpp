/*
 * Reads /proc to find a process's children by name, walk its whole tree of descendants, read its
 * arguments and tell whether it has ended. ReadStat parses the stat file that the search by name
 * and the liveness check share.
 */
#include "support/Processes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pinewick::test {
namespace {

// The name, state and parent in /proc/<pid>/stat.
struct Stat {
    std::string name;
    char state = 0;
    pid_t parent = 0;
};

bool ReadStat(const std::string& pid, Stat& stat) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The name is taken between the first ( and the last ), since it may itself contain spaces or
    // parentheses; state and parent pid follow the closing parenthesis and a space.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        return false;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    rest >> stat.state >> stat.parent;
    return true;
}

} // namespace

std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> children;
    // Every /proc entry is tried; those that aren't processes have no stat file and are skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        Stat stat;
        if (ReadStat(entry.path().filename().string(), stat) && stat.parent == parent &&
            stat.name == name)
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

std::vector<pid_t> ProcessTree(pid_t root) {
    std::vector<pid_t> pids{root};
    // Breadth-first: pids grows as children are found, and the loop runs on until no new ones
    // appear. A process that has already exited has no task directory, which the error_code turns
    // into no children.
    for (size_t i = 0; i < pids.size(); ++i) {
        // Each thread's children are listed apart.
        const std::string tasks = "/proc/" + std::to_string(pids[i]) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            while (children >> child)
                pids.push_back(child);
        }
    }
    return pids;
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string arg;
    // Arguments are NUL-separated; a process already gone or a kernel thread gives an empty list.
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

bool Gone(pid_t pid) {
    Stat stat;
    // A process whose stat can't be read, or which is a zombie ('Z'), counts as gone.
    return !ReadStat(std::to_string(pid), stat) || stat.state == 'Z';
}

} // namespace pinewick::test
