/*
 * Turns SIGINT and SIGTERM into a flag and a readable eventfd, both set by one thread in sigwait.
 * Requested reads the flag; WaitFor sleeps on the eventfd, so a request cuts the wait short.
 */
#include "collect/stop_signal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

struct StopSignal::State {
    sigset_t watched{};
    sigset_t previousMask{};
    int event = -1;  // readable once a stop is requested
    std::atomic<bool> requested{false};
    std::atomic<bool> ending{false};
    std::thread thread;

    void Watch() {
        for (;;) {
            int signal = 0;
            if (::sigwait(&watched, &signal) != 0) {
                continue;
            }
            if (signal == SIGUSR2) {
                // SIGUSR2 is the destructor's wake-up; without ending set it came from elsewhere
                // and is ignored.
                if (ending) {
                    return;
                }
                continue;
            }
            // exchange returns the former value, so the first request passes on and a second one
            // exits at once.
            if (requested.exchange(true)) {
                static constexpr char kNotice[] = "orvalen-collect: stopped at once\n";
                [[maybe_unused]] const ssize_t written =
                    ::write(STDERR_FILENO, kNotice, sizeof(kNotice) - 1);
                ::_exit(130);
            }
            // The flag is already set, so a woken waiter finds it true; nothing reads the eventfd,
            // so later polls return at once.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(event, &one, sizeof(one));
        }
    }
};

StopSignal::StopSignal() : state(std::make_unique<State>()) {
    state->event = ::eventfd(0, EFD_CLOEXEC);
    if (state->event < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    sigemptyset(&state->watched);
    sigaddset(&state->watched, SIGINT);
    sigaddset(&state->watched, SIGTERM);
    sigaddset(&state->watched, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &state->watched, &state->previousMask);
    // A reader closing stdout or stderr early must not end an import midway.
    ::signal(SIGPIPE, SIG_IGN);
    // Started once the mask is set, since the thread inherits it and sigwait needs the signals
    // blocked.
    state->thread = std::thread([s = state.get()] { s->Watch(); });
}

StopSignal::~StopSignal() {
    state->ending = true;
    ::pthread_kill(state->thread.native_handle(), SIGUSR2);
    // Joined before the close, since the thread may still write to event.
    state->thread.join();
    ::close(state->event);
    // A late signal must not replace the exit code the collector chose.
    sigset_t after = state->previousMask;
    sigaddset(&after, SIGINT);
    sigaddset(&after, SIGTERM);
    ::pthread_sigmask(SIG_SETMASK, &after, nullptr);
}

bool StopSignal::Requested() const {
    return state->requested;
}

bool StopSignal::WaitFor(std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!Requested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // Each round sleeps a minute at most, which keeps the timeout within int: a bound of 150 s
        // takes rounds of about 60, 60 and 30.
        pollfd p{state->event, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    }
    return true;
}
