// The interrupts of a run, classified: each signal or console event has a kind, and the
// same request arriving again is not a new one. A hang-up is sent twice when a terminal
// goes away (the shell resends it to its job, the kernel to the foreground group), and a
// supervisor may repeat its termination request: neither may cut the run's end short.
//
// Only a deliberate second interrupt exits at once: an interrupt or termination request
// that arrives after the first request has been reported to the operator and at least
// kSameRequestWindow after it. Hang-ups, session ends and whatever comes within that
// window are the first request again.
//
// Threads: one object per watch; Take runs on the watch's thread (or the console handler's
// threads), Reported on the run's main thread; its state is atomic.
#pragma once

#include <atomic>
#include <chrono>

enum class InterruptKind {
    Interrupt,   // SIGINT, Ctrl-C, Ctrl-Break
    Terminate,   // SIGTERM
    HangUp,      // SIGHUP
    SessionEnd,  // the console closing, a logoff, a shutdown
};

class InterruptRequests {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSameRequestWindow{1000};

    enum class Verdict {
        First,       // the run's end was requested: stop the jobs, write the records
        Same,        // the request already being served
        ExitAtOnce,  // a deliberate second interrupt
    };

    Verdict Take(InterruptKind kind, Clock::time_point now = Clock::now());
    // The first request has been told to the operator (stderr).
    void Reported() { reported = true; }
    bool Any() const { return firstAt.load() != kNone; }

  private:
    static constexpr Clock::rep kNone = 0;
    std::atomic<Clock::rep> firstAt{kNone};  // ticks of the first request, kNone before
    std::atomic<bool> reported{false};
};
