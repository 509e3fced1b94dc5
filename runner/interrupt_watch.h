// Interrupts of a run: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl-C, Ctrl-Break, the
// console closing, logoff and shutdown on Windows. The first calls onFirst (from a thread of the
// watch's own, never from a signal handler; onFirst must only set flags); the second writes a
// notice to stderr and ends the process at once with exit code 130. Once the watch has ended (the
// run has reported its end), an interrupt no longer acts: the process leaves with the exit code
// that end announced.
//
// Windows ends the process as soon as the handler of a console closing, a logoff or a
// shutdown returns: that handler waits (within the time Windows gives) until the watch
// has ended, that is until the run has written its records and its end.
//
// POSIX: construct it before any other thread starts, so that every thread inherits
// the mask that keeps the signals for the watch's thread. It also ignores SIGPIPE, so
// that a reader closing stdout early does not end the run (and its record) midway.
#pragma once

#include <functional>
#include <memory>
#include <string>

class InterruptWatch {
  public:
    InterruptWatch(std::function<void()> onFirst, std::string secondNotice);
    ~InterruptWatch();

    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool Interrupted() const;

    struct State;  // per platform

  private:
    std::unique_ptr<State> state;
};
