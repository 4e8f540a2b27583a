/*
 * Turns the demo server's argv into DemoOptions and supplies the usage text. ParseDemoOptions
 * walks the arguments once, accepting both "--name value" and "--name=value". It checks numbers
 * through ParseInt and users through ParseUser, and stops at the first error with a one-line
 * reason. After the loop it fills in the built-in users when no --user was given, and only then
 * applies the --no-token-user names, so those names may refer to either set of users.
 */
#include "DemoOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace demo {

namespace {

// strtol in base 10. An empty text is refused up front. errno catches values outside long, and
// *end catches trailing text such as "80x", while leading spaces are accepted by strtol. The
// bounds are inclusive, and value is left untouched on failure.
bool ParseInt(const std::string& text, int minimum, int maximum, int& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Splits "name:password[:label]"; "\:" stands for a colon inside a field and "\\" for a
// backslash, so passwords with colons can be given.
bool ParseUser(const std::string& text, DemoUser& user) {
    // Starts with one empty field. Each unescaped colon opens a new field until there are three;
    // after that colons are literal. Examples: "a:b:c:d" gives label "c:d", and "a\:b:pw" gives
    // name "a:b". A backslash before any other character is kept.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ':' || text[i + 1] == '\\')) {
            fields.back().push_back(text[++i]);
        } else if (c == ':' && fields.size() < 3) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    // "alice" alone and ":pw" are refused, while "alice:" is accepted with an empty password. A
    // missing label falls back to the name.
    if (fields.size() < 2 || fields[0].empty())
        return false;
    user.name = fields[0];
    user.password = fields[1];
    user.label = fields.size() > 2 ? fields[2] : fields[0];
    return true;
}

} // namespace

bool ParseDemoOptions(int argc, char** argv, DemoOptions& options, std::string& error) {
    std::vector<std::string> noTokenUsers;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only arguments that start with "--" are split at '='. So "-h=x" is not split and is
        // reported as an unknown option. "--port=" yields hasValue with an empty value, which
        // ParseInt then refuses.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        // The next argument is taken even if it starts with "--", so "--address --port" sets the
        // address to "--port".
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        const auto intValue = [&](int minimum, int maximum, int& target) -> bool {
            if (!takeValue())
                return false;
            if (!ParseInt(value, minimum, maximum, target)) {
                error = "bad value for " + arg + ": " + value;
                return false;
            }
            return true;
        };
        // Options that are plain switches refuse an attached value, e.g. "--special-tokens=1".
        const auto flag = [&]() -> bool {
            if (hasValue) {
                error = arg + " takes no value";
                return false;
            }
            return true;
        };

        if (arg == "--help" || arg == "-h") {
            if (!flag())
                return false;
            options.showHelp = true;
        } else if (arg == "--address") {
            if (!takeValue())
                return false;
            options.address = value;
        } else if (arg == "--port") {
            if (!intValue(0, 65535, options.port))
                return false;
        } else if (arg == "--context") {
            if (!takeValue())
                return false;
            // The client writes the context without slashes; accept them anyway.
            while (!value.empty() && value.front() == '/')
                value.erase(value.begin());
            while (!value.empty() && value.back() == '/')
                value.pop_back();
            options.context = value;
        } else if (arg == "--user") {
            if (!takeValue())
                return false;
            DemoUser user;
            if (!ParseUser(value, user)) {
                error = "bad --user (expected name:password[:label]): " + value;
                return false;
            }
            // Repeated --user options append in order. The order matters, because the server
            // numbers users by position, starting at 1.
            options.users.push_back(user);
        } else if (arg == "--no-token-user") {
            if (!takeValue())
                return false;
            // These names are only collected here and checked after the loop, since the matching
            // --user may come later or the users may be the built-in ones.
            noTokenUsers.push_back(value);
        } else if (arg == "--dynamic-password") {
            if (!takeValue())
                return false;
            options.dynamicPassword = value;
        } else if (arg == "--record") {
            if (!takeValue())
                return false;
            options.recordFile = value;
        } else if (arg == "--first-message-seconds") {
            if (!intValue(0, INT_MAX / 2, options.firstMessageSeconds))
                return false;
        } else if (arg == "--message-interval-seconds") {
            if (!intValue(0, INT_MAX / 2, options.messageIntervalSeconds))
                return false;
        } else if (arg == "--initial-messages") {
            // The range 0..99 matches the session limit of 99 messages given in the usage text.
            if (!intValue(0, 99, options.initialMessages))
                return false;
        } else if (arg == "--special-tokens") {
            if (!flag())
                return false;
            options.specialTokens = true;
        } else if (arg == "--login-value") {
            if (!takeValue())
                return false;
            options.loginValue = value;
        } else if (arg == "--login-number") {
            int number = 0;
            // Any int is accepted. It is kept as an optional so that an absent value means "use
            // the user's own number".
            if (!intValue(INT_MIN, INT_MAX, number))
                return false;
            options.loginNumber = number;
        } else {
            error = "unknown option: " + arg;
            return false;
        }
    }

    // The built-in users, and the default dynamic password, apply only when no --user was given.
    // An explicit --dynamic-password is kept even then.
    if (options.users.empty()) {
        options.builtInUsers = true;
        options.users = {{"user01", "pass01", "演示用户[测试部]"},
                         {"张三", "123456", "张三[研发部]"},
                         {"li si", "pass 02", "李四[财务部]"}};
        if (!options.dynamicPassword)
            options.dynamicPassword = "888888";
    }
    // Every user with that name is marked, so duplicate names are all affected. A name that
    // matches nobody fails the whole parse.
    for (const std::string& name : noTokenUsers) {
        bool found = false;
        for (DemoUser& user : options.users) {
            if (user.name == name) {
                user.noToken = true;
                found = true;
            }
        }
        if (!found) {
            error = "--no-token-user names no known user: " + name;
            return false;
        }
    }
    return true;
}

std::string DemoUsage(const char* program) {
    return std::string("Usage: ") + program + " [options]\n" +
           R"(A demo OA server for the Pinewick client. It answers the client.do handler
(login, newMessage, checkInfo, logout, help) under http://ADDRESS:PORT/CONTEXT.

Options:
  --address ADDR                 address to listen on (default 127.0.0.1)
  --port N                       port, 0 picks a free one (default 7890)
  --context NAME                 application path, may be empty (default oa)
  --user NAME:PASSWORD[:LABEL]   a user (repeatable); "\:" is a colon inside a field.
                                 Without any --user a few demo users are built in.
  --no-token-user NAME           this user's login answer carries no token (repeatable)
  --dynamic-password P           one-time password valid for every user
                                 (built-in demo: 888888; otherwise none)
  --record FILE                  append one JSON line per request received
  --first-message-seconds N      first demo message arrives N s after login (default 10)
  --message-interval-seconds N   then one more every N s, so the unread count newMessage
                                 reports keeps growing; 0 = no timed messages at all
                                 (default 45)
  --initial-messages N           unread messages at login, 0..99 (default 0)
  --special-tokens               session tokens also hold '+', '/' and '='
  --login-value TEXT             line 4 of the login answer (default per user, U0001...)
  --login-number N               line 5 of the login answer (default the user's number)
  --help                         this text

The checkInfo page lists the unread messages and sets the session cookie OASESSION
(Path=/CONTEXT); the message pages it links to (CONTEXT/message?id=N) need that
cookie and answer 403 without it. A session keeps at most 99 messages, dropping
the oldest (read ones first) as new ones arrive.

When ready it prints "listening ADDRESS:PORT context CONTEXT base URL" on stdout.
Form bodies over 8 KB and other bodies over 4 MB are refused with 413.
Requests are logged on stderr. SIGTERM or SIGINT stops it; SIGUSR1 ends every session.

Record lines hold: seq, method, target, path, query, version, headers (a list of
[name, value] pairs as received, in name order), body. A byte that is not valid
UTF-8 is written \u00XX with XX >= 80.
)";
}

} // namespace demo
