// Waiting in tests for what arrives through the event loop, and a window
// that records the messages it receives.
#pragma once

#include "afx/Afx.h"

#include <functional>
#include <tuple>
#include <vector>

namespace pinewick::test {

// Runs the event loop until done() or the time-out; false on time-out.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// A top-level window that records every message it receives.
class RecordingWnd : public CWnd {
public:
    RecordingWnd();
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> messages;
    // The mouse messages of the given callback message, in order.
    std::vector<LPARAM> MouseOf(UINT callbackMessage) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

} // namespace pinewick::test
