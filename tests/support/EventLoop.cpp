/*
 * Waits for test conditions by pumping the Qt event loop in slices of at most 20 ms until done()
 * holds or the timeout passes. RecordingWnd logs every message before CWnd handles it, and MouseOf
 * picks the lParam values of one callback message out of that log.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>

namespace pinewick::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

RecordingWnd::RecordingWnd() { AttachWidget(new QMainWindow); }

std::vector<LPARAM> RecordingWnd::MouseOf(UINT callbackMessage) const {
    std::vector<LPARAM> mouse;
    for (const auto& [message, wParam, lParam] : messages)
        if (message == callbackMessage)
            mouse.push_back(lParam);
    return mouse;
}

LRESULT RecordingWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    messages.emplace_back(message, wParam, lParam);
    // The message is logged before default handling, so it is kept whatever the handler does with
    // it.
    return CWnd::WindowProc(message, wParam, lParam);
}

} // namespace pinewick::test
