/*
 * An HTTP server built on httplib that imitates the OA endpoints a desktop client talks to.
 * Requests of every method go to Handle, which records them when a record file is open, collapses
 * doubled slashes in the path, merges query and form fields, and dispatches by path under the
 * context prefix. client.do answers in plain CRLF-separated lines for login, newMessage,
 * checkInfo, logout and help, while message and portal return HTML pages. Session state lives in
 * m_sessions: Login opens a session and returns its token, newMessage and checkInfo look it up by
 * token, checkInfo sets the cookie that ShowMessage requires, and the portal link carries a
 * session id that Portal resolves. A run goes construct, OpenRecord, Bind, then Run; BaseUrl and
 * Help read m_port, which Bind sets.
 */
#include "OaServer.h"
#include "Codec.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/socket.h>

namespace demo {

namespace {

// One style for both layouts: the message list fits the client's 240-pixel window; the
// reading pages (class "read") suit a normal browser window and narrow down gracefully.
const char kPageStyle[] = R"(<style>
*{box-sizing:border-box}
body{margin:0;font:12px/1.5 "Noto Sans CJK SC","WenQuanYi Micro Hei","Microsoft YaHei",sans-serif;color:#223;background:#f4f6fa;overflow-wrap:anywhere}
a{color:#2d6cdf}
.head{background:#2d6cdf;color:#fff;padding:8px 10px}
.head .user{font-weight:bold;font-size:13px}
.list{list-style:none;margin:0;padding:0}
.list li{border-bottom:1px solid #dde3ee;background:#fff}
.list a{display:block;position:relative;padding:6px 10px 6px 20px;color:#223;text-decoration:none}
.list a:hover{background:#eef3fc}
.list a::before{content:"";position:absolute;left:9px;top:12px;width:6px;height:6px;border-radius:50%;background:#e5533d}
.list .title{display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden;font-size:13px;line-height:1.45}
.list .meta{display:flex;gap:8px;margin-top:2px;color:#889;font-size:11px}
.list .from{flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.list .time{flex:none}
.note{padding:16px 10px;color:#667;text-align:center}
.foot{padding:10px;text-align:center}
.button{display:inline-block;padding:3px 18px;border:1px solid #2d6cdf;border-radius:3px;background:#fff;text-decoration:none}
.button:hover{background:#2d6cdf;color:#fff}
.read{padding:0 16px;background:#eef1f6;font-size:14px;line-height:1.8}
.paper{max-width:720px;margin:24px auto;padding:20px 28px 22px;background:#fff;border:1px solid #dde3ee;border-radius:4px}
.paper h1{margin:0 0 6px;font-size:20px;line-height:1.4;color:#1d2a44}
.paper .meta{display:flex;flex-wrap:wrap;gap:0 18px;padding-bottom:10px;border-bottom:1px solid #e6eaf2;color:#778;font-size:12px}
.paper p{margin:12px 0}
.paper .foot{margin-top:16px;padding:12px 0 0;border-top:1px solid #e6eaf2;text-align:left;color:#889;font-size:12px}
table{border-collapse:collapse;margin:8px 0}
td,th{border:1px solid #ccd;padding:4px 8px;text-align:left}
@media (max-width:520px){.read{padding:0;background:#fff}.paper{margin:0;padding:14px 16px;border:0;border-radius:0}}
</style>)";

// The session cookie set with the message list; the message pages require it.
const char kSessionCookie[] = "OASESSION";

// The value of a cookie the request carries, or "" when it carries none by that name.
std::string CookieValue(const httplib::Request& request, const std::string& name) {
    // Walks every Cookie header, splits at ';', trims leading spaces and compares the whole name
    // before '='; the first match wins. Example: "a=1; OASESSION=xyz" gives "xyz", while
    // "OASESSIONX=1" does not match. A cookie with an empty value reads the same as an absent one.
    const size_t count = request.get_header_value_count("Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(start, end - start);
            start = end + 1;
            const size_t first = pair.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            pair.erase(0, first);
            const size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0)
                return pair.substr(eq + 1);
        }
    }
    return std::string();
}

// Paragraphs separated by '\n', escaped.
std::string Paragraphs(const std::string& text) {
    // Every line becomes a paragraph, empty ones included. "a\n\nb" gives three paragraphs with an
    // empty one in the middle, and an empty text gives one empty paragraph.
    std::string html;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        html += "<p>" + HtmlEscape(text.substr(start, end - start)) + "</p>\n";
        start = end + 1;
    }
    return html;
}

// Runs of slashes shrink to one, e.g. "/oa//client.do" becomes "/oa/client.do", so such paths
// still match the exact comparisons in Handle.
std::string CollapseSlashes(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

// Used on Content-Type, so that "Application/x-www-form-urlencoded; charset=UTF-8" still counts as
// a form.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Query fields, then form fields of the body, as a servlet container merges them.
FormFields RequestFields(const httplib::Request& request) {
    FormFields fields;
    const std::string& target = request.target;
    // The query is cut from the raw target and decoded by ParseForm. Anything after '#' is dropped
    // first.
    if (const size_t mark = target.find('?'); mark != std::string::npos) {
        std::string query = target.substr(mark + 1);
        if (const size_t hash = query.find('#'); hash != std::string::npos)
            query.resize(hash);
        fields = ParseForm(query);
    }
    bool isForm = false;
    const size_t count = request.get_header_value_count("Content-Type");
    for (size_t i = 0; i < count; ++i) {
        if (StartsWithNoCase(request.get_header_value("Content-Type", i),
                             "application/x-www-form-urlencoded"))
            isForm = true;
    }
    // Body fields are appended after the query fields, so when both carry the same name, FindField
    // returns the query's value.
    if (isForm && !request.body.empty()) {
        FormFields bodyFields = ParseForm(request.body);
        fields.insert(fields.end(), bodyFields.begin(), bodyFields.end());
    }
    return fields;
}

// The login's p value is Base64 of "%d:%s": a number 0..255, a colon and the password.
bool UnwrapPassword(const std::string& wrapped, std::string& password) {
    // Example: "MTI6c2VjcmV0" decodes to "12:secret", which gives the password "secret".
    std::string plain;
    if (!Base64Decode(wrapped, plain))
        return false;
    // Up to four digits are counted so that a four-digit prefix can be detected and refused. The
    // prefix must be 1 to 3 digits, at most 255, and followed by ':'. The password may be empty,
    // e.g. "7:". With at most three digits, stoi cannot overflow.
    size_t digits = 0;
    while (digits < plain.size() && digits < 4 &&
           std::isdigit(static_cast<unsigned char>(plain[digits])))
        ++digits;
    if (digits == 0 || digits > 3 || digits >= plain.size() || plain[digits] != ':')
        return false;
    if (std::stoi(plain.substr(0, digits)) > 255)
        return false;
    password = plain.substr(digits + 1);
    return true;
}

} // namespace

OaServer::OaServer(const DemoOptions& options)
    : m_options(options), m_sessions(options.specialTokens, options.firstMessageSeconds,
                                     options.messageIntervalSeconds, options.initialMessages) {
    // One lambda is registered for all six methods with the pattern ".*", so every path reaches
    // Handle, which does its own routing.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        Handle(request, response);
    };
    m_server.Get(".*", handler);
    m_server.Post(".*", handler);
    m_server.Put(".*", handler);
    m_server.Patch(".*", handler);
    m_server.Delete(".*", handler);
    m_server.Options(".*", handler);
    // Requests refused before a handler ran (too large, malformed) still get a record.
    // The handler always answers with a body, so an empty body marks such a refusal.
    const httplib::Server::HandlerWithResponse refused =
        [this](const httplib::Request& request,
               httplib::Response& response) -> httplib::Server::HandlerResponse {
        // Handle's answers always carry a body, so when this runs after one of them it leaves that
        // response untouched. Otherwise it records the refusal with its status and writes a short
        // text body.
        if (!response.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (m_recording)
            m_recorder.Record(request, response.status);
        Log(request.method + " " + request.target + " -> " + std::to_string(response.status) +
            " (refused)");
        response.set_content("error " + std::to_string(response.status) + "\n",
                             "text/plain; charset=UTF-8");
        return httplib::Server::HandlerResponse::Handled;
    };
    m_server.set_error_handler(refused);
    // Bodies over kMaxBody are refused by the library before Handle runs, and they end up in the
    // refused handler above.
    m_server.set_payload_max_length(kMaxBody);
    // A browser keeps its connections open; the server waits for them when it
    // stops, so it waits briefly.
    m_server.set_keep_alive_timeout(1);
    // The library's default also sets SO_REUSEPORT, which would let a second server share
    // the port unnoticed; a busy port must make the start fail instead.
    m_server.set_socket_options([](int sock) {
        // SO_REUSEADDR alone still lets a restarted server rebind a port whose old connections are
        // in TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

bool OaServer::OpenRecord(std::string& error) {
    // With no record file this succeeds without recording. m_recording becomes true only after a
    // successful Open, so Handle and the refused handler never touch an unopened recorder.
    if (m_options.recordFile.empty())
        return true;
    if (!m_recorder.Open(m_options.recordFile)) {
        error = "cannot open record file " + m_options.recordFile;
        return false;
    }
    m_recording = true;
    return true;
}

bool OaServer::Bind() {
    if (m_options.port == 0) {
        // For port 0 the library picks a free port and returns it, or a value of 0 or below on
        // failure. m_port keeps the real port for BaseUrl and Help.
        m_port = m_server.bind_to_any_port(m_options.address);
        return m_port > 0;
    }
    if (!m_server.bind_to_port(m_options.address, m_options.port))
        return false;
    m_port = m_options.port;
    return true;
}

// Blocks while serving, and needs a successful Bind first.
bool OaServer::Run() { return m_server.listen_after_bind(); }

std::string OaServer::Prefix() const {
    // An empty context puts the routes at the root ("/client.do"); otherwise the prefix is e.g.
    // "/oa".
    return m_options.context.empty() ? std::string() : "/" + m_options.context;
}

std::string OaServer::BaseUrl() const {
    std::string host = m_options.address;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(m_port) + "/" + m_options.context;
}

void OaServer::Log(const std::string& line) {
    // A function-local static shared by every call. It keeps lines from concurrent request threads
    // from interleaving on stderr.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%s] %s\n", ClockText().c_str(), line.c_str());
    std::fflush(stderr);
}

void OaServer::AnswerLines(httplib::Response& response, const std::string& text) {
    response.status = 200;
    response.set_content(text, "text/plain; charset=UTF-8");
}

void OaServer::AnswerPage(httplib::Response& response, const std::string& title,
                          const std::string& body, int status, Layout layout) {
    response.status = status;
    // The Reading layout adds class "read" to body, which switches the shared stylesheet to the
    // centred paper style.
    response.set_content(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
            HtmlEscape(title) + "</title>\n" + kPageStyle + "</head><body" +
            (layout == Layout::Reading ? " class=\"read\"" : "") + ">\n" + body +
            "</body></html>\n",
        "text/html; charset=UTF-8");
}

std::string OaServer::PortalLink(const std::string& sessionId) const {
    // The separator is written as "&amp;" because the link goes into an href, where the browser
    // reads it as '&'.
    return Prefix() + "/portal?DSESSIONID=" + sessionId + "&amp;from=client";
}

std::string OaServer::EndedPage() {
    return "<div class=\"head\"><div class=\"user\">消息提醒</div></div>\n"
           "<div class=\"note\">会话已结束，请重新登录客户端。</div>\n";
}

void OaServer::Handle(const httplib::Request& request, httplib::Response& response) {
    // Every request that reaches a handler is recorded once, before routing. Requests refused
    // earlier are recorded by the error handler instead.
    if (m_recording)
        m_recorder.Record(request);

    const std::string path = CollapseSlashes(request.path);
    const FormFields fields = RequestFields(request);
    // Only GET, POST and HEAD reach the three routes. PUT, PATCH, DELETE or OPTIONS on the same
    // paths get the 404 page.
    const bool readMethod =
        request.method == "GET" || request.method == "POST" || request.method == "HEAD";
    std::string note;
    // Paths are compared after collapsing slashes. With context "oa" this matches "/oa/client.do",
    // and with an empty context "/client.do".
    if (path == Prefix() + "/client.do" && readMethod) {
        HandleClientDo(request, fields, response, note);
    } else if (path == Prefix() + "/message" && readMethod) {
        ShowMessage(request, fields, response, note);
    } else if (path == Prefix() + "/portal" && readMethod) {
        Portal(fields, response, note);
    } else {
        AnswerPage(
            response, "页面不存在",
            "<div class=\"paper\"><h1>页面不存在</h1><p>找不到请求的页面（404）。</p></div>\n", 404,
            Layout::Reading);
    }
    // One line per request with its status and note, e.g. "GET
    // /oa/client.do?method=newMessage&t=... -> 200 (newMessage user01: 2)".
    Log(request.method + " " + request.target + " -> " + std::to_string(response.status) +
        (note.empty() ? "" : " (" + note + ")"));
}

void OaServer::HandleClientDo(const httplib::Request& /*request*/, const FormFields& fields,
                              httplib::Response& response, std::string& note) {
    // Because query fields come before body fields, a method given in the query wins over one in
    // the body.
    const std::string* method = FindField(fields, "method");
    if (method == nullptr) {
        note = "no method";
        AnswerLines(response, "failed\r\n缺少method参数\r\n");
    } else if (*method == "login") {
        Login(fields, response, note);
    } else if (*method == "newMessage") {
        NewMessage(fields, response, note);
    } else if (*method == "checkInfo") {
        CheckInfo(fields, response, note);
    } else if (*method == "logout") {
        // The client's logout names neither user nor session, so nothing can be ended.
        note = "logout";
        AnswerLines(response, "success\r\n");
    } else if (*method == "help") {
        note = "help";
        Help(response);
    } else {
        // Unknown and missing methods still answer HTTP 200; the failure is carried only in the
        // first text line.
        note = "unknown method";
        AnswerLines(response, "failed\r\n未知的请求方法\r\n");
    }
}

void OaServer::Login(const FormFields& fields, httplib::Response& response, std::string& note) {
    const std::string* u = FindField(fields, "u");
    const std::string* p = FindField(fields, "p");
    const std::string* auth = FindField(fields, "auth");
    // An empty u or p counts as present here; only their absence is refused at this step.
    if (u == nullptr || p == nullptr) {
        note = "login without u or p";
        AnswerLines(response, "failed\r\n缺少用户名或密码\r\n");
        return;
    }
    // The client encodes the name twice; the form layer took off the first.
    const std::string name = PercentDecode(*u);
    std::string password;
    // The password format is checked before auth, so a malformed p is reported even when auth is
    // missing too.
    if (!UnwrapPassword(*p, password)) {
        note = "login with a malformed p";
        AnswerLines(response, "failed\r\n密码格式错误\r\n");
        return;
    }
    const bool dynamic = auth != nullptr && *auth == "dynamic";
    // auth must be exactly "static" or "dynamic"; a missing auth is refused.
    if (auth == nullptr || (*auth != "static" && !dynamic)) {
        note = "login with unknown auth";
        AnswerLines(response, "failed\r\n不支持的认证方式\r\n");
        return;
    }

    const DemoUser* user = nullptr;
    int number = 0;
    // number is the 1-based position of the first user with that name, e.g. the third user gives
    // 3, which appears below as "U0003" and as login number 3.
    for (size_t i = 0; i < m_options.users.size(); ++i) {
        if (m_options.users[i].name == name) {
            user = &m_options.users[i];
            number = static_cast<int>(i) + 1;
            break;
        }
    }
    // A dynamic login accepts any known user who gives the shared one-time password. Without a
    // configured dynamic password every dynamic login fails. An unknown user and a wrong password
    // get the same answer.
    const bool accepted = user != nullptr && (dynamic ? m_options.dynamicPassword &&
                                                            password == *m_options.dynamicPassword
                                                      : password == user->password);
    if (!accepted) {
        note = "login refused for " + name;
        AnswerLines(response, dynamic ? "failed\r\n用户名或动态密码错误\r\n"
                                      : "failed\r\n用户名或密码错误\r\n");
        return;
    }

    // A noToken user gets an empty token line and no session is opened, so that user's newMessage
    // and checkInfo calls find nothing.
    const std::string token =
        user->noToken ? std::string() : m_sessions.Open(user->name, user->label);
    char code[16];
    // "%04d" pads to four digits: 12 gives "U0012", and larger numbers just get longer. Sixteen
    // bytes hold any int.
    std::snprintf(code, sizeof code, "U%04d", number);
    const std::string value = m_options.loginValue.value_or(code);
    const int loginNumber = m_options.loginNumber.value_or(number);
    note = "login " + name + (dynamic ? " (dynamic)" : "") + (token.empty() ? ", no token" : "");
    // Five CRLF-terminated lines: success, label, token, login value, number. Example for the
    // first built-in user: "success", its label, the token, "U0001", "1".
    AnswerLines(response, "success\r\n" + user->label + "\r\n" + token + "\r\n" + value + "\r\n" +
                              std::to_string(loginNumber) + "\r\n");
}

void OaServer::NewMessage(const FormFields& fields, httplib::Response& response,
                          std::string& note) {
    const std::string* token = FindField(fields, "t");
    // An empty t is treated the same as a missing one.
    if (token == nullptr || token->empty()) {
        note = "newMessage without token";
        AnswerLines(response, "failed\r\n缺少TOKEN参数\r\n");
        return;
    }
    const std::optional<SessionView> session = m_sessions.Find(*token);
    if (!session) {
        note = "newMessage with an unknown token";
        AnswerLines(response, "failed\r\n会话已结束或TOKEN无效，请重新登录\r\n");
        return;
    }
    note = "newMessage " + session->userName + ": " + std::to_string(session->unread);
    // Lines: success, then the unread count, then (only when unread > 0) the title of the first
    // unread message in the order of session->messages.
    std::string text = "success\r\n" + std::to_string(session->unread) + "\r\n";
    if (session->unread > 0) {
        for (const DemoMessage& message : session->messages) {
            if (!message.read) {
                text += message.title + "\r\n"; // the newest unread one
                break;
            }
        }
    }
    AnswerLines(response, text);
}

std::string OaServer::CheckInfoPage(const SessionView& session) const {
    std::string body = "<div class=\"head\"><div class=\"user\">" + HtmlEscape(session.userLabel) +
                       "</div><div>您有 " + std::to_string(session.unread) +
                       " 条未读消息</div></div>\n";
    if (session.unread == 0) {
        body += "<div class=\"note\">暂无未读消息</div>\n";
    } else {
        // The client opens links with a target in a reading window of its own, which
        // shares this view's cookies.
        body += "<ul class=\"list\">\n";
        // Only unread messages are listed. Each links to message?id=N and opens in a new window.
        // The time shows its first five characters, e.g. "09:15" from "09:15:42".
        for (const DemoMessage& message : session.messages) {
            if (message.read)
                continue;
            body += "<li><a href=\"" + Prefix() + "/message?id=" + std::to_string(message.id) +
                    "\" target=\"_blank\" title=\"" + HtmlEscape(message.title) +
                    "\"><span class=\"title\">" + HtmlEscape(message.title) +
                    "</span><span class=\"meta\"><span class=\"from\">" +
                    HtmlEscape(message.sender) + "</span><span class=\"time\">" +
                    message.time.substr(0, 5) + "</span></span></a></li>\n";
        }
        body += "</ul>\n";
    }
    // The client looks for the portal session in this link: DSESSIONID=... up to "&amp;".
    body += "<div class=\"foot\"><a class=\"button\" href=\"" + PortalLink(session.sessionId) +
            "\" target=\"_blank\">进入OA门户</a></div>\n";
    return body;
}

void OaServer::CheckInfo(const FormFields& fields, httplib::Response& response, std::string& note) {
    const std::string* token = FindField(fields, "t");
    // A missing or empty token skips the lookup and shows the ended-session page.
    const std::optional<SessionView> session =
        token != nullptr && !token->empty() ? m_sessions.Find(*token) : std::nullopt;
    if (!session) {
        note = "checkInfo with an unknown token";
        AnswerPage(response, "消息提醒", EndedPage());
        return;
    }
    note = "checkInfo " + session->userName;
    // The cookie is set again on every checkInfo. Its Path is the context prefix, or "/" when the
    // context is empty, so message pages under it send it back. HttpOnly keeps it out of page
    // scripts.
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session->cookie +
                                          "; Path=" + (Prefix().empty() ? "/" : Prefix()) +
                                          "; HttpOnly");
    AnswerPage(response, "消息提醒", CheckInfoPage(*session));
}

void OaServer::ShowMessage(const httplib::Request& request, const FormFields& fields,
                           httplib::Response& response, std::string& note) {
    // The message list's session cookie is the key: a link alone opens nothing.
    const std::string cookie = CookieValue(request, kSessionCookie);
    const std::optional<SessionView> session =
        cookie.empty() ? std::nullopt : m_sessions.FindByCookie(cookie);
    if (!session) {
        note = cookie.empty() ? "message without the session cookie"
                              : "message with an unknown session cookie";
        AnswerPage(response, "请先登录",
                   "<div class=\"paper\"><h1>请先登录</h1>"
                   "<p>查看消息需要先登录，或者会话已经结束。</p>"
                   "<p>请登录客户端后，从客户端的消息列表中打开消息。</p></div>\n",
                   403, Layout::Reading);
        return;
    }
    const std::string* idText = FindField(fields, "id");
    int id = 0;
    // An id is accepted only as 1 to 9 decimal digits, so stoi cannot overflow. Anything else is
    // passed on to MarkRead as 0.
    if (idText != nullptr && !idText->empty() && idText->size() < 10 &&
        idText->find_first_not_of("0123456789") == std::string::npos)
        id = std::stoi(*idText);
    DemoMessage message;
    // MarkRead works from the cookie and id. When it succeeds, message holds the content shown
    // below; when it fails, the answer is a 404 page.
    if (!m_sessions.MarkRead(cookie, id, message)) {
        note = "unknown message";
        AnswerPage(response, "消息不存在",
                   "<div class=\"paper\"><h1>消息不存在</h1>"
                   "<p>该消息不存在或已被删除。</p></div>\n",
                   404, Layout::Reading);
        return;
    }
    note = "message " + std::to_string(id) + " read";
    AnswerPage(response, message.title,
               "<div class=\"paper\">\n<h1>" + HtmlEscape(message.title) +
                   "</h1>\n<div class=\"meta\"><span>发件人：" + HtmlEscape(message.sender) +
                   "</span><span>收件人：" + HtmlEscape(session->userLabel) +
                   "</span><span>时间：" + message.time + "</span></div>\n" +
                   Paragraphs(message.body) +
                   "<div class=\"foot\">此消息已标记为已读。 <a href=\"" +
                   PortalLink(session->sessionId) + "\">进入OA门户</a></div>\n</div>\n",
               200, Layout::Reading);
}

void OaServer::Portal(const FormFields& fields, httplib::Response& response, std::string& note) {
    // The session id comes from the DSESSIONID field that PortalLink puts in the link. An unknown
    // or ended session still gets a 200 page, not an error status.
    const std::string* sessionId = FindField(fields, "DSESSIONID");
    const std::optional<SessionView> session = sessionId != nullptr && !sessionId->empty()
                                                   ? m_sessions.FindBySessionId(*sessionId)
                                                   : std::nullopt;
    if (!session) {
        note = "portal with an unknown session";
        AnswerPage(response, "OA门户",
                   "<div class=\"paper\"><h1>OA门户（演示）</h1>"
                   "<p>会话已结束，请重新登录客户端。</p></div>\n",
                   200, Layout::Reading);
        return;
    }
    note = "portal " + session->userName;
    AnswerPage(response, "OA门户",
               "<div class=\"paper\"><h1>OA门户（演示）</h1>\n<p>欢迎，" +
                   HtmlEscape(session->userLabel) + "。您有 " + std::to_string(session->unread) +
                   " 条未读消息。</p></div>\n",
               200, Layout::Reading);
}

void OaServer::Help(httplib::Response& response) {
    // m_port is the port Bind actually got, so a server started with port 0 shows its real port
    // here.
    const std::string port = std::to_string(m_port);
    // An empty context is shown as a placeholder text, so the table cell is never blank.
    const std::string context =
        m_options.context.empty() ? "（空）" : HtmlEscape(m_options.context);
    AnswerPage(
        response, "客户端设置说明",
        "<div class=\"paper\">\n<h1>Pinewick 客户端设置说明</h1>\n"
        "<p>在登录窗口的“高级设置”中填写以下服务器参数：</p>\n"
        "<table>\n<tr><th>设置项</th><th>本服务器的值</th></tr>\n"
        "<tr><td>服务器地址</td><td>" +
            HtmlEscape(m_options.address) + "</td></tr>\n<tr><td>端口</td><td>" + port +
            "</td></tr>\n<tr><td>应用路径</td><td>" + context +
            "</td></tr>\n</table>\n"
            "<p>认证方式：选择“系统密码”时使用 OA "
            "登录密码；选择“动态密码”时使用一次性动态密码。</p>\n"
            "<p>检查间隔：客户端每隔 1～10 分钟（默认 3 "
            "分钟）检查一次新消息，可在“配置”中修改。</p>\n"
            "<p>记住密码：保存密码，下次启动时自动填写。自动登录：启动时不再询问，直接登录。</p>\n"
            "<p>开机启动：登录桌面时自动运行客户端。提示音：有新消息时播放提示音。</p>\n"
            "<p>关闭时退出：关闭窗口时结束客户端；不选时关闭窗口只隐藏到通知区域。</p>\n"
            "<p>如果客户端提示“服务器连接错误”，请检查以上参数，并确认在浏览器中能打开 "
            "OA 服务器。</p>\n</div>\n",
        200, Layout::Reading);
}

} // namespace demo
