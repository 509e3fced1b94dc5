// A thread waits in sigwait for SIGINT, SIGTERM and SIGHUP (a terminal or an SSH session
// that goes away: the run still ends its jobs and writes their records), which every
// other thread keeps blocked; SIGUSR2 from the destructor ends it. SIGPIPE is ignored
// for the run. The three stay blocked once the watch has ended: the run has reported its
// end by then, and a late interrupt must not kill the process with the signal's default
// action in place of the exit code that end announced.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "runner/interrupt_requests.h"
#include "runner/interrupt_watch.h"

namespace {

InterruptKind KindOf(int signal) {
    switch (signal) {
        case SIGINT:
            return InterruptKind::Interrupt;
        case SIGTERM:
            return InterruptKind::Terminate;
        default:
            return InterruptKind::HangUp;
    }
}

}  // namespace

struct InterruptWatch::State {
    std::function<void()> onFirst;
    std::function<void()> flushMade;
    std::string secondNotice;
    sigset_t watched{};
    sigset_t previousMask{};
    InterruptRequests requests;
    std::atomic<bool> ending{false};
    std::thread thread;

    void Watch() {
        for (;;) {
            int signal = 0;
            if (::sigwait(&watched, &signal) != 0) {
                continue;
            }
            if (signal == SIGUSR2) {
                if (ending) {
                    TakeSecondStillPending();
                    return;
                }
                continue;
            }
            Take(signal);
        }
    }

    void Take(int signal) {
        switch (requests.Take(KindOf(signal))) {
            case InterruptRequests::Verdict::First:
                onFirst();
                break;
            case InterruptRequests::Verdict::Same:
                break;
            case InterruptRequests::Verdict::ExitAtOnce:
                ExitAtOnce();
        }
    }

    // sigwait takes the lowest pending signal first, so SIGUSR2 can come before a
    // SIGTERM that arrived earlier: an interrupt still pending is classified here.
    void TakeSecondStillPending() {
        if (!requests.Any()) {
            return;
        }
        sigset_t interruptsOnly;
        sigemptyset(&interruptsOnly);
        sigaddset(&interruptsOnly, SIGINT);
        sigaddset(&interruptsOnly, SIGTERM);
        sigaddset(&interruptsOnly, SIGHUP);
        const timespec now{0, 0};
        for (int signal; (signal = ::sigtimedwait(&interruptsOnly, nullptr, &now)) > 0;) {
            Take(signal);
        }
    }

    [[noreturn]] void ExitAtOnce() {
        if (flushMade) {
            flushMade();
        }
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, secondNotice.data(), secondNotice.size());
        ::_exit(130);
    }
};

InterruptWatch::InterruptWatch(std::function<void()> onFirst, std::function<void()> flushMade,
                               std::string secondNotice)
    : state(std::make_unique<State>()) {
    state->onFirst = std::move(onFirst);
    state->flushMade = std::move(flushMade);
    state->secondNotice = std::move(secondNotice);
    sigemptyset(&state->watched);
    sigaddset(&state->watched, SIGINT);
    sigaddset(&state->watched, SIGTERM);
    sigaddset(&state->watched, SIGHUP);
    sigaddset(&state->watched, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &state->watched, &state->previousMask);
    // A reader that closes the pipe early must not end the run midway (its jobs, its
    // record): writes to it fail instead.
    ::signal(SIGPIPE, SIG_IGN);
    state->thread = std::thread([s = state.get()] { s->Watch(); });
}

InterruptWatch::~InterruptWatch() {
    state->ending = true;
    ::pthread_kill(state->thread.native_handle(), SIGUSR2);
    state->thread.join();
    sigset_t after = state->previousMask;
    sigaddset(&after, SIGINT);
    sigaddset(&after, SIGTERM);
    sigaddset(&after, SIGHUP);
    ::pthread_sigmask(SIG_SETMASK, &after, nullptr);
}

bool InterruptWatch::Interrupted() const {
    return state->requests.Any();
}

void InterruptWatch::Reported() {
    state->requests.Reported();
}

std::optional<std::chrono::steady_clock::time_point> InterruptWatch::EndBy() const {
    return std::nullopt;  // no POSIX signal ends the process after a time of its own
}
