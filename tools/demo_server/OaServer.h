// The demo OA server: the client.do handler and the pages it links to.
#pragma once

#include "Codec.h"
#include "DemoOptions.h"
#include "RequestRecorder.h"
#include "SessionStore.h"

#include <httplib.h>

#include <string>

namespace demo {

class OaServer {
public:
    explicit OaServer(const DemoOptions& options);

    // Opens the record file, if one is asked for; false with a reason otherwise.
    bool OpenRecord(std::string& error);

    // Binds and listens; afterwards Port() is the port actually used. False when the
    // address cannot be bound.
    bool Bind();
    int Port() const { return m_port; }
    std::string BaseUrl() const;

    // Serves until Stop() is called. Returns false when serving could not start.
    bool Run();
    void Stop() { m_server.stop(); }
    bool IsRunning() const { return m_server.is_running(); }

    void EndSessions() { m_sessions.EndAll(); }

    // Largest request body accepted; bigger ones are refused with 413.
    static constexpr size_t kMaxBody = 4 * 1024 * 1024;

private:
    void Handle(const httplib::Request& request, httplib::Response& response);
    void HandleClientDo(const httplib::Request& request, const FormFields& fields,
                        httplib::Response& response, std::string& note);
    void Login(const FormFields& fields, httplib::Response& response, std::string& note);
    void NewMessage(const FormFields& fields, httplib::Response& response, std::string& note);
    void CheckInfo(const FormFields& fields, httplib::Response& response, std::string& note);
    void ShowMessage(const httplib::Request& request, const FormFields& fields,
                     httplib::Response& response, std::string& note);
    void Portal(const FormFields& fields, httplib::Response& response, std::string& note);
    void Help(httplib::Response& response);

    std::string Prefix() const; // "/" + context, or "" when the context is empty
    std::string CheckInfoPage(const SessionView& session) const;
    std::string PortalLink(const std::string& sessionId) const; // HTML-escaped href
    // Narrow: the message list in the client's 240-pixel window; Reading: pages for a
    // normal browser window.
    enum class Layout { Narrow, Reading };
    static void AnswerLines(httplib::Response& response, const std::string& text);
    static void AnswerPage(httplib::Response& response, const std::string& title,
                           const std::string& body, int status = 200,
                           Layout layout = Layout::Narrow);
    static std::string EndedPage();
    static void Log(const std::string& line);

    DemoOptions m_options;
    SessionStore m_sessions;
    RequestRecorder m_recorder;
    bool m_recording = false;
    httplib::Server m_server;
    int m_port = 0;
};

} // namespace demo
