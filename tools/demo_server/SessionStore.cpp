/*
 * Keeps the sessions opened by logins in a map keyed by random token, each with a bounded list of
 * demo messages cycled from fixed texts. Open creates a session with a hex sessionId and cookie,
 * seeds its messages and evicts the oldest sessions beyond kMaxSessions. Every lookup first runs
 * Deliver, which adds the timed messages due since the session opened, then returns a copied view.
 * Public methods take m_mutex, and the private helpers rely on that lock already being held.
 */
#include "SessionStore.h"
#include "Codec.h"

#include <algorithm>
#include <ctime>

namespace demo {

namespace {

struct MessageText {
    const char* sender;
    const char* title;
    const char* body; // paragraphs separated by '\n'
};

// m_nextTitle indexes these in turn and is shared by all sessions, so each new message, in any
// session, takes the next text.
const MessageText kMessageTexts[] = {
    {"陈静（办公室）", "关于召开部门例会的通知",
     "各位同事：\n定于本周五下午三点在三楼会议室召开部门例会，总结本月工作并布置下月"
     "重点任务。\n请准时参加，如有特殊情况请提前向部门负责人请假。"},
    {"王五（销售部）", "请审批：差旅报销单",
     "王五提交了差旅报销单（金额 1,280.00 元，事由：赴上海参加客户交流会），等待您的"
     "审批。\n请在三个工作日内处理。"},
    {"赵磊（信息中心）", "系统维护公告",
     "OA 系统将于本周六晚十点至十二点进行维护，届时暂停服务。\n请提前保存正在编辑的"
     "文档，给您带来的不便敬请谅解。"},
    {"孙丽（人力资源部）", "新的待办任务：季度总结",
     "请在月底前提交本季度工作总结，内容包括主要工作完成情况、存在的问题和下季度计划。"},
    {"周敏（行政部）", "会议室预订已确认",
     "您预订的二楼小会议室（明天上午十点至十一点）已确认。\n会议室配有投影仪和视频"
     "会议设备，如需茶水服务请另行联系行政部。"},
    {"郑华（综合管理部）", "公文传阅：安全生产管理办法",
     "请阅读《安全生产管理办法》（2024 年修订版）并在系统中签收。\n各部门负责人请组织"
     "本部门人员学习。"},
    {"刘洋（质量管理部）", "关于开展第三季度产品质量检查及整改情况复核工作的通知",
     "根据公司年度质量工作计划，定于下周一至周三开展第三季度产品质量检查。\n请各部门"
     "对照上季度检查发现的问题，整理整改材料，于本周五前提交质量管理部。"},
};

const char kTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char kSpecialAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexAlphabet[] = "0123456789ABCDEF";

} // namespace

// initialMessages is capped at the per-session bound here, so Open never overfills a new session.
SessionStore::SessionStore(bool specialTokens, int firstMessageSeconds, int messageIntervalSeconds,
                           int initialMessages)
    : m_random(std::random_device{}()), m_specialTokens(specialTokens),
      m_firstMessageSeconds(firstMessageSeconds), m_messageIntervalSeconds(messageIntervalSeconds),
      m_initialMessages(std::min(initialMessages, kMaxMessagesPerSession)) {}

// alphabetSize must leave out the terminating NUL, which is why callers pass sizeof minus one.
std::string SessionStore::RandomText(size_t length, const char* alphabet, size_t alphabetSize) {
    std::uniform_int_distribution<size_t> pick(0, alphabetSize - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(alphabet[pick(m_random)]);
    return text;
}

// Plain tokens are 32 alphanumerics; special tokens are 14 + 1 + 14 + 2 = 31 characters.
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
    // Draws again until the token is not already a key, so an existing session is never
    // overwritten.
    do {
        token = NewToken();
    } while (m_sessions.count(token) != 0);

    Session session;
    session.userName = userName;
    session.userLabel = userLabel;
    session.sessionId = RandomText(32, kHexAlphabet, sizeof kHexAlphabet - 1);
    session.cookie = RandomText(32, kHexAlphabet, sizeof kHexAlphabet - 1);
    session.opened = Clock::now();
    for (int i = 0; i < m_initialMessages; ++i)
        AddMessage(session);
    m_sessions.emplace(token, std::move(session));
    m_openOrder.push_back(token);

    // m_openOrder and m_sessions change together only here and in EndAll, so the front token is
    // always the oldest live session.
    while (m_openOrder.size() > kMaxSessions) {
        m_sessions.erase(m_openOrder.front());
        m_openOrder.pop_front();
    }
    return token;
}

void SessionStore::AddMessage(Session& session) {
    // At the bound, the oldest read message is dropped; if none is read, the oldest message goes.
    if (static_cast<int>(session.messages.size()) >= kMaxMessagesPerSession) {
        const auto read = std::find_if(session.messages.begin(), session.messages.end(),
                                       [](const DemoMessage& message) { return message.read; });
        session.messages.erase(read != session.messages.end() ? read : session.messages.begin());
    }
    const MessageText& text = kMessageTexts[m_nextTitle++ % std::size(kMessageTexts)];
    DemoMessage message;
    // nextId only grows, so an id is never reused even after its message is dropped.
    message.id = session.nextId++;
    message.sender = text.sender;
    message.title = text.title;
    message.body = text.body;
    message.time = ClockText();
    session.messages.push_back(message);
}

// Example: first at 10 s, interval 30 s, elapsed 75 s gives due = 1 + 65 / 30 = 3; with
// timedDelivered 1, two messages are added. Before 10 s, due is 0.
void SessionStore::Deliver(Session& session) {
    // A non-positive interval turns timed messages off entirely.
    if (m_messageIntervalSeconds <= 0)
        return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - session.opened).count();
    long long due = 0;
    if (elapsed >= m_firstMessageSeconds)
        due = 1 + (elapsed - m_firstMessageSeconds) / m_messageIntervalSeconds;
    // After a long pause only the newest ones matter: the rest would be dropped anyway.
    const long long missing = due - session.timedDelivered;
    // When more than kMaxMessagesPerSession are missing, the loop starts late, so at most that
    // many are added.
    for (long long i = std::max(0LL, missing - kMaxMessagesPerSession); i < missing; ++i)
        AddMessage(session);
    session.timedDelivered = std::max(session.timedDelivered, due);
}

SessionView SessionStore::ViewOf(const Session& session) {
    SessionView view;
    view.userName = session.userName;
    view.userLabel = session.userLabel;
    view.sessionId = session.sessionId;
    view.cookie = session.cookie;
    // Reverses the stored oldest-first order, so views list the newest first.
    view.messages.assign(session.messages.rbegin(), session.messages.rend());
    view.unread =
        static_cast<int>(std::count_if(session.messages.begin(), session.messages.end(),
                                       [](const DemoMessage& message) { return !message.read; }));
    return view;
}

// Linear scan in token order; the first match wins.
template <typename Match> SessionStore::Session* SessionStore::Locate(Match match) {
    for (auto& [token, session] : m_sessions) {
        if (match(session)) {
            Deliver(session);
            return &session;
        }
    }
    return nullptr;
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
    const Session* session = Locate([&](const Session& s) { return s.sessionId == sessionId; });
    return session != nullptr ? std::optional(ViewOf(*session)) : std::nullopt;
}

std::optional<SessionView> SessionStore::FindByCookie(const std::string& cookie) {
    std::lock_guard lock(m_mutex);
    const Session* session = Locate([&](const Session& s) { return s.cookie == cookie; });
    return session != nullptr ? std::optional(ViewOf(*session)) : std::nullopt;
}

// Also returns false when the message was dropped by the per-session bound.
bool SessionStore::MarkRead(const std::string& cookie, int messageId, DemoMessage& message) {
    std::lock_guard lock(m_mutex);
    Session* session = Locate([&](const Session& s) { return s.cookie == cookie; });
    if (session == nullptr)
        return false;
    for (DemoMessage& candidate : session->messages) {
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
