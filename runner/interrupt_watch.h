// Interrupts of a run: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break, the
// console closing, logoff and shutdown on Windows, classified by InterruptRequests
// (interrupt_requests.h). The first request calls onFirst (from a thread of the watch's
// own, never from a signal handler; onFirst must only set flags); the same request again
// (a hang-up resent, anything within a second) does nothing more. A deliberate second
// interrupt calls flushMade (which puts the rows already made on the disk within a
// second at most), writes a notice to stderr and ends the process at once with exit code
// 130. Once the watch has ended (the run has reported its end), an interrupt no longer
// acts: the process leaves with the exit code that end announced.
//
// Windows ends the process as soon as the handler of a console closing, a logoff or a
// shutdown returns: that handler waits (within the time Windows gives) until the watch
// has ended, that is until the run has written its records and its end.
//
// POSIX: construct it before any other thread starts, so that every thread inherits
// the mask that keeps the signals for the watch's thread. It also ignores SIGPIPE, so
// that a reader closing stdout early does not end the run (and its record) midway.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class InterruptWatch {
  public:
    // How long a deliberate second interrupt lets flushMade take.
    static constexpr std::chrono::milliseconds kFlushAtOnceBound{900};

    InterruptWatch(std::function<void()> onFirst, std::function<void()> flushMade,
                   std::string secondNotice);
    ~InterruptWatch();

    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool Interrupted() const;
    // When the platform ends the process after the request (a console closing, a logoff,
    // a shutdown on Windows): the run must have ended by then. Nothing otherwise.
    std::optional<std::chrono::steady_clock::time_point> EndBy() const;
    // The first interrupt has been told to the operator: from now on a second interrupt
    // (past the same request's window) is deliberate.
    void Reported();

    struct State;  // per platform

  private:
    std::unique_ptr<State> state;
};
