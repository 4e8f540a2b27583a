// A fixture with the program's main frame and portal view, made as start-up
// makes them, registered as the application's main window; the tray icon,
// the timers and the shared state are put back afterwards.
#pragma once

#include "support/EventLoop.h"
#include "support/ProtocolFixture.h"
#include "ui/ClientFormView.h"
#include "ui/MainFrame.h"

#include <functional>
#include <string>

namespace pinewick::test {

// The portal view, counting the documents it completed.
class CountingPortalView : public CClientFormView {
    DECLARE_DYNCREATE(CountingPortalView)

public:
    void OnDocumentComplete(LPCWSTR url) override;
    int documents = 0;
    std::string lastUrl;
};

class FrameFixture : public ProtocolFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Waits for the view to complete its n-th document.
    bool WaitForDocuments(int n, int timeoutMs = 20000);
    // Hides or shows the frame as the program does (m_nCmdShow follows).
    void SetFrameShown(bool shown);

    CMainFrame* frame = nullptr;
    CountingPortalView* view = nullptr;
};

} // namespace pinewick::test
