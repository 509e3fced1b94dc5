// SetConsoleCtrlHandler runs the handler on a thread the system creates for each
// event. The handler takes no context, so the one watch of the process is reached
// through a pointer set while it exists. The handler stays registered once the watch
// has ended and then takes Ctrl-C and Ctrl-Break without acting: the run has reported
// its end, and the process leaves with the exit code that end announced.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runner/interrupt_watch.h"

struct InterruptWatch::State {
    std::function<void()> onFirst;
    std::string secondNotice;
    std::atomic<int> interrupts{0};
};

namespace {

// Written by the constructor and destructor of the one InterruptWatch only.
std::atomic<InterruptWatch::State*> activeWatch{nullptr};
// Handler calls between reading activeWatch and leaving; the destructor waits for them
// before the state goes.
std::atomic<int> handlersInside{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    ++handlersInside;
    InterruptWatch::State* watch = activeWatch.load();
    if (watch == nullptr) {
        --handlersInside;
        return TRUE;
    }
    if (watch->interrupts.fetch_add(1) == 0) {
        watch->onFirst();
        --handlersInside;
        return TRUE;
    }
    std::fputs(watch->secondNotice.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(130);
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> onFirst, std::string secondNotice)
    : state(std::make_unique<State>()) {
    state->onFirst = std::move(onFirst);
    state->secondNotice = std::move(secondNotice);
    activeWatch = state.get();
    ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    activeWatch = nullptr;
    while (handlersInside.load() > 0) {
        ::Sleep(1);
    }
}

bool InterruptWatch::Interrupted() const {
    return state->interrupts > 0;
}
