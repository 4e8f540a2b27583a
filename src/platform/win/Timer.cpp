// Thread timers without a window, on QTimer. Their callbacks run from the
// event loop of the thread, which includes the loops of modal dialogs and
// message boxes. The journal gets the number of live timers at each change.
#include "win/TestSeams.h"
#include "win/Windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <map>

namespace {

struct Entry {
    QTimer* timer;
    UINT elapseMs;
    TIMERPROC proc;
};

std::map<UINT_PTR, Entry>& timers() {
    static std::map<UINT_PTR, Entry> table;
    return table;
}

UINT_PTR g_nextId = 0x7F00;

// For long runs in tests: PINEWICK_MINUTE_MS makes a period of whole minutes
// last that many milliseconds a minute.
int effectivePeriod(UINT elapseMs) {
    static const int minuteMs = qEnvironmentVariableIntValue("PINEWICK_MINUTE_MS");
    if (minuteMs > 0 && elapseMs >= 60000 && elapseMs % 60000 == 0)
        elapseMs = elapseMs / 60000 * static_cast<UINT>(minuteMs);
    // USER_TIMER_MINIMUM: like Windows, a period below 10 ms runs at 10 ms.
    return static_cast<int>(std::min<UINT>(std::max<UINT>(elapseMs, 10), 0x7FFFFFFF));
}

void journalCount() {
    AfxJournal(u"timers", QString::number(timers().size()).toStdU16String());
}

void fire(UINT_PTR id) {
    auto it = timers().find(id);
    if (it == timers().end() || it->second.proc == nullptr)
        return;
    it->second.proc(nullptr, WM_TIMER, id, GetTickCount());
}

} // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (window != nullptr || QCoreApplication::instance() == nullptr)
        return 0; // window timers are not used by the program
    const int effective = effectivePeriod(elapseMs);
    // The id of a running thread timer replaces that timer and starts its
    // period afresh; any other id is ignored and a fresh one returned.
    auto existing = timers().find(id);
    if (existing != timers().end()) {
        Entry& e = existing->second;
        e.elapseMs = elapseMs;
        e.proc = proc;
        e.timer->setTimerType(elapseMs >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
        e.timer->start(effective);
        return id;
    }
    UINT_PTR fresh = ++g_nextId;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(elapseMs >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
    timer->setInterval(effective);
    QObject::connect(timer, &QTimer::timeout, [fresh] { fire(fresh); });
    timers()[fresh] = Entry{timer, elapseMs, proc};
    timer->start();
    journalCount();
    return fresh;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    if (window != nullptr)
        return FALSE;
    auto it = timers().find(id);
    if (it == timers().end())
        return FALSE;
    it->second.timer->stop();
    it->second.timer->deleteLater();
    timers().erase(it);
    journalCount();
    return TRUE;
}

void Sleep(DWORD milliseconds) { QThread::msleep(milliseconds); }

DWORD GetTickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<DWORD>(clock.elapsed());
}

namespace platform::test {

std::vector<TimerInfo> Timers() {
    std::vector<TimerInfo> list;
    for (auto& [id, e] : timers())
        list.push_back(TimerInfo{id, e.elapseMs, e.timer->interval(), e.proc});
    return list;
}

bool FireTimer(UINT_PTR id) {
    if (timers().count(id) == 0)
        return false;
    fire(id);
    return true;
}

} // namespace platform::test
