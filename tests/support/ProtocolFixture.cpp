/*
 * Gives each protocol test a fresh AppState and empty login fields, restoring the earlier state in
 * TearDown, and routes message boxes into m_messages, answering each with IDOK.
 */
#include "support/ProtocolFixture.h"

#include "app/TallowbirdApp.h"
#include "win/TestSeams.h"

namespace pinewick::test {

void ProtocolFixture::SetUp() {
    // The platform's main() names the application before start-up; tests
    // call the protocol without it.
    if (theApp.m_pszAppName == nullptr) {
        // Static, so the name it points to outlives this call and every later test.
        static CString title;
        title.LoadString(AFX_IDS_APP_TITLE);
        theApp.m_pszAppName = title;
    }
    // Saved before the reset so TearDown can put the earlier state back.
    m_saved = g_appState;
    g_appState = AppState();
    theApp.m_strLoginValue.Empty();
    theApp.m_nLoginValue = -1;
    platform::test::SetMessageBoxHandler(
        [this](HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
            m_messages.push_back(ShownMessage{owner, text, caption, type});
            return IDOK;
        });
}

void ProtocolFixture::TearDown() {
    // The handler captures this fixture, so it is removed before the fixture goes.
    platform::test::SetMessageBoxHandler(nullptr);
    g_appState = m_saved;
}

void ProtocolFixture::UseServer(int port, const char16_t* context) {
    g_appState.server = u"127.0.0.1";
    g_appState.port = port;
    g_appState.context = context;
}

} // namespace pinewick::test
