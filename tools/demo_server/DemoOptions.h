// Command line of the demo server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace demo {

struct DemoUser {
    std::string name;     // UTF-8, may hold spaces and Chinese characters
    std::string password; // the system password
    std::string label;    // line 2 of the login answer, e.g. 张三[研发部]
    bool noToken = false; // answer success without a token line
};

struct DemoOptions {
    std::string address = "127.0.0.1";
    int port = 7890; // 0 picks a free port
    std::string context = "oa";
    std::vector<DemoUser> users;
    bool builtInUsers = false; // no --user given: the demo users below were filled in
    std::optional<std::string> dynamicPassword;
    std::string recordFile;
    int firstMessageSeconds = 10;    // delay of the first timed message after login
    int messageIntervalSeconds = 45; // 0: no timed messages
    int initialMessages = 0;         // unread messages a session starts with
    bool specialTokens = false;      // tokens that also hold '+', '/' and '='
    std::optional<std::string> loginValue;
    std::optional<int> loginNumber;
    bool showHelp = false;
};

// Parses argv. On failure returns false and sets error to a one-line reason.
bool ParseDemoOptions(int argc, char** argv, DemoOptions& options, std::string& error);

std::string DemoUsage(const char* program);

} // namespace demo
