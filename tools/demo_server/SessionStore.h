// The sessions opened by logins and the demo messages that arrive for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace demo {

struct DemoMessage {
    int id = 0;         // unique within its session
    std::string sender; // e.g. 陈静（办公室）
    std::string title;
    std::string body;
    std::string time; // arrival, HH:MM:SS local time
    bool read = false;
};

struct SessionView {
    std::string userName;
    std::string userLabel;
    std::string sessionId;             // the portal's DSESSIONID
    std::string cookie;                // value of the session cookie the pages set
    std::vector<DemoMessage> messages; // newest first
    int unread = 0;
};

class SessionStore {
public:
    using Clock = std::chrono::steady_clock;

    SessionStore(bool specialTokens, int firstMessageSeconds, int messageIntervalSeconds,
                 int initialMessages);

    // Opens a session and returns its token.
    std::string Open(const std::string& userName, const std::string& userLabel);

    // The session's state with the messages that have arrived by now; nothing when the
    // token is unknown or its session has ended.
    std::optional<SessionView> Find(const std::string& token);
    std::optional<SessionView> FindBySessionId(const std::string& sessionId);
    std::optional<SessionView> FindByCookie(const std::string& cookie);

    // Marks a message of the session with this cookie read; false when the cookie or
    // the message is unknown.
    bool MarkRead(const std::string& cookie, int messageId, DemoMessage& message);

    // Ends every session, as a server restart would.
    void EndAll();

    // Bounds that keep a long-running or flooded server small. A session at its
    // message bound drops its oldest message (a read one first) for each new one, so
    // messages keep arriving however long it lasts.
    static constexpr size_t kMaxSessions = 2000;
    static constexpr int kMaxMessagesPerSession = 99;

private:
    struct Session {
        std::string userName;
        std::string userLabel;
        std::string sessionId;
        std::string cookie;
        Clock::time_point opened;
        std::vector<DemoMessage> messages; // oldest first
        int nextId = 1;
        long long timedDelivered = 0;
    };

    std::string RandomText(size_t length, const char* alphabet, size_t alphabetSize);
    std::string NewToken();
    // The session matching the predicate, its due messages delivered; or nullptr.
    template <typename Match> Session* Locate(Match match);
    void Deliver(Session& session);
    void AddMessage(Session& session);
    static SessionView ViewOf(const Session& session);

    std::mutex m_mutex;
    std::mt19937_64 m_random;
    bool m_specialTokens;
    int m_firstMessageSeconds;
    int m_messageIntervalSeconds;
    int m_initialMessages;
    int m_nextTitle = 0;
    std::map<std::string, Session> m_sessions; // by token
    std::deque<std::string> m_openOrder;       // tokens, oldest first, for eviction
};

} // namespace demo
