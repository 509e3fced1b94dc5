// SIGINT and SIGTERM as a request to stop: the collector commits what it read and
// ends. A second signal ends the process at once (exit code 130). Waits between
// passes and between retries end early when the request comes.
//
// Construct it before any other thread starts: every thread then keeps the signals
// blocked, and one thread of its own takes them with sigwait.
#pragma once

#include <chrono>
#include <memory>

class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool Requested() const;
    // Waits for the request up to bound; true when it came.
    bool WaitFor(std::chrono::milliseconds bound) const;

    struct State;

  private:
    std::unique_ptr<State> state;
};
