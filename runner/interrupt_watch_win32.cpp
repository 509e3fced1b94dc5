// SetConsoleCtrlHandler runs the handler on a thread the system creates for each
// event. The handler takes no context, so the one watch of the process is reached
// through a pointer set while it exists. The handler stays registered once the watch
// has ended and then takes Ctrl-C and Ctrl-Break without acting: the run has reported
// its end, and the process leaves with the exit code that end announced.
//
// The console closing, a logoff and a shutdown end the process once their handler
// returns (or after Windows' time-out: 5 s for a close, 20 s for the others), so their
// handler stops the run and waits, a little within that time, until the watch has
// ended: the run has then written its records and printed its end.
#include "runner/interrupt_watch_win32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runner/interrupt_requests.h"
#include "runner/interrupt_watch.h"

struct InterruptWatch::State {
    std::function<void()> onFirst;
    std::function<void()> flushMade;
    std::string secondNotice;
    InterruptRequests requests;
    // Steady-clock ticks by which the run must have ended (0: no time set); from the
    // first session end.
    std::atomic<std::chrono::steady_clock::rep> endBy{0};
};

namespace {

// Written by the constructor and destructor of the one InterruptWatch only.
std::atomic<InterruptWatch::State*> activeWatch{nullptr};
// Handler calls between reading activeWatch and leaving; the destructor waits for them
// before the state goes.
std::atomic<int> handlersInside{0};
// Set by the destructor before it waits for the handlers: the run has ended.
std::atomic<bool> watchEnding{false};

// Leaves the handler count when the handler returns.
struct Inside {
    Inside() { ++handlersInside; }
    ~Inside() { --handlersInside; }
};

// How long the handler of event waits for the run's end at most: within Windows' 5 s
// for a close, 20 s for a logoff or a shutdown.
// What the run leaves the handler between its end and the handler's own limit.
constexpr DWORD kHandlerMarginMs = 500;

DWORD ConsoleEndWaitMs(DWORD event) {
    return event == CTRL_CLOSE_EVENT ? 4500 : 18000;
}

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
    const bool sessionEnd =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!sessionEnd && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    Inside inside;
    InterruptWatch::State* watch = activeWatch.load();
    if (watch == nullptr) {
        return TRUE;
    }
    if (sessionEnd) {
        // The run ends a little before this handler gives up waiting for it.
        const auto runEnd = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(ConsoleEndWaitMs(event) - kHandlerMarginMs);
        std::chrono::steady_clock::rep none = 0;
        watch->endBy.compare_exchange_strong(none, runEnd.time_since_epoch().count());
    }
    const InterruptRequests::Verdict verdict =
        watch->requests.Take(sessionEnd ? InterruptKind::SessionEnd : InterruptKind::Interrupt);
    if (verdict == InterruptRequests::Verdict::First) {
        watch->onFirst();
    }
    if (sessionEnd) {
        // Polled: the destructor cannot signal an object that a handler still
        // entering might not yet wait on, and the wait is bounded either way.
        const ULONGLONG deadline = ::GetTickCount64() + ConsoleEndWaitMs(event);
        while (!watchEnding.load() && ::GetTickCount64() < deadline) {
            ::Sleep(10);
        }
        return TRUE;
    }
    if (verdict != InterruptRequests::Verdict::ExitAtOnce) {
        return TRUE;
    }
    if (watch->flushMade) {
        watch->flushMade();
    }
    std::fputs(watch->secondNotice.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(130);
}

InterruptWatch::InterruptWatch(std::function<void()> onFirst, std::function<void()> flushMade,
                               std::string secondNotice)
    : state(std::make_unique<State>()) {
    state->onFirst = std::move(onFirst);
    state->flushMade = std::move(flushMade);
    state->secondNotice = std::move(secondNotice);
    watchEnding = false;
    activeWatch = state.get();
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    activeWatch = nullptr;
    watchEnding = true;
    while (handlersInside.load() > 0) {
        ::Sleep(1);
    }
}

bool InterruptWatch::Interrupted() const {
    return state->requests.Any();
}

void InterruptWatch::Reported() {
    state->requests.Reported();
}

std::optional<std::chrono::steady_clock::time_point> InterruptWatch::EndBy() const {
    const auto ticks = state->endBy.load();
    if (ticks == 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}
