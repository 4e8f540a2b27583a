#include "SessionStore.h"
#include "Codec.h"

#include <algorithm>
#include <ctime>

namespace demo {

namespace {

struct MessageText {
    const char* title;
    const char* body;
};

const MessageText kMessageTexts[] = {
    {"关于召开部门例会的通知", "定于本周五下午三点在三楼会议室召开部门例会，请准时参加。"},
    {"请审批：差旅报销单", "王五提交了差旅报销单（金额 1,280.00 元），等待您的审批。"},
    {"系统维护公告", "OA 系统将于本周六晚十点至十二点进行维护，届时暂停服务。"},
    {"新的待办任务：季度总结", "请在月底前提交本季度工作总结。"},
    {"会议室预订已确认", "您预订的二楼小会议室（明天上午十点）已确认。"},
    {"公文传阅：安全生产管理办法", "请阅读《安全生产管理办法》并在系统中签收。"},
};

const char kTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kSpecialAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexAlphabet[] = "0123456789ABCDEF";

} // namespace

SessionStore::SessionStore(bool specialTokens, int firstMessageSeconds, int messageIntervalSeconds,
                           int initialMessages)
    : m_random(std::random_device{}()), m_specialTokens(specialTokens),
      m_firstMessageSeconds(firstMessageSeconds), m_messageIntervalSeconds(messageIntervalSeconds),
      m_initialMessages(std::min(initialMessages, kMaxMessagesPerSession)) {}

std::string SessionStore::RandomText(size_t length, const char* alphabet, size_t alphabetSize) {
    std::uniform_int_distribution<size_t> pick(0, alphabetSize - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(alphabet[pick(m_random)]);
    return text;
}

std::string SessionStore::NewToken() {
    if (!m_specialTokens)
        return RandomText(32, kTokenAlphabet, sizeof kTokenAlphabet - 1);
    // Base64-like, with '+' and '/' always present and '=' padding, so that a client
    // which forgets to escape the token is caught.
    std::string token = RandomText(14, kSpecialAlphabet, sizeof kSpecialAlphabet - 1);
    token += "+";
    token += RandomText(14, kSpecialAlphabet, sizeof kSpecialAlphabet - 1);
    token += "/=";
    return token;
}

std::string SessionStore::Open(const std::string& userName, const std::string& userLabel) {
    std::lock_guard lock(m_mutex);
    std::string token;
    do {
        token = NewToken();
    } while (m_sessions.count(token) != 0);

    Session session;
    session.userName = userName;
    session.userLabel = userLabel;
    session.sessionId = RandomText(32, kHexAlphabet, sizeof kHexAlphabet - 1);
    session.opened = Clock::now();
    for (int i = 0; i < m_initialMessages; ++i)
        AddMessage(session);
    m_sessions.emplace(token, std::move(session));
    m_openOrder.push_back(token);

    while (m_openOrder.size() > kMaxSessions) {
        m_sessions.erase(m_openOrder.front());
        m_openOrder.pop_front();
    }
    return token;
}

void SessionStore::AddMessage(Session& session) {
    if (static_cast<int>(session.messages.size()) >= kMaxMessagesPerSession)
        return;
    const MessageText& text = kMessageTexts[m_nextTitle++ % std::size(kMessageTexts)];
    DemoMessage message;
    message.id = static_cast<int>(session.messages.size()) + 1;
    message.title = text.title;
    message.body = text.body;
    message.time = ClockText();
    session.messages.push_back(message);
}

void SessionStore::Deliver(Session& session) {
    if (m_messageIntervalSeconds <= 0)
        return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - session.opened).count();
    long long due = 0;
    if (elapsed >= m_firstMessageSeconds)
        due = 1 + (elapsed - m_firstMessageSeconds) / m_messageIntervalSeconds;
    due = std::min<long long>(due, kMaxMessagesPerSession);
    while (session.timedDelivered < due) {
        AddMessage(session);
        ++session.timedDelivered;
    }
}

SessionView SessionStore::ViewOf(const Session& session) {
    SessionView view;
    view.userName = session.userName;
    view.userLabel = session.userLabel;
    view.sessionId = session.sessionId;
    view.messages.assign(session.messages.rbegin(), session.messages.rend());
    view.unread =
        static_cast<int>(std::count_if(session.messages.begin(), session.messages.end(),
                                       [](const DemoMessage& message) { return !message.read; }));
    return view;
}

std::optional<SessionView> SessionStore::Find(const std::string& token) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return std::nullopt;
    Deliver(it->second);
    return ViewOf(it->second);
}

std::optional<SessionView> SessionStore::FindBySessionId(const std::string& sessionId) {
    std::lock_guard lock(m_mutex);
    for (auto& [token, session] : m_sessions) {
        if (session.sessionId == sessionId) {
            Deliver(session);
            return ViewOf(session);
        }
    }
    return std::nullopt;
}

bool SessionStore::MarkRead(const std::string& token, int messageId, DemoMessage& message) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return false;
    Deliver(it->second);
    for (DemoMessage& candidate : it->second.messages) {
        if (candidate.id == messageId) {
            candidate.read = true;
            message = candidate;
            return true;
        }
    }
    return false;
}

void SessionStore::EndAll() {
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
    m_openOrder.clear();
}

} // namespace demo
