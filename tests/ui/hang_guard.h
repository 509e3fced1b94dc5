// A bound on a call that cannot be bounded from inside, such as a close that runs its
// own message loop until the jobs have ended: if the call has not returned when the
// bound passes, the guard names it and ends the test process with a failure, rather
// than leaving the hang to the test runner's time-out with nothing said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class HangGuard {
  public:
    HangGuard(std::string what, std::chrono::milliseconds bound);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

  private:
    std::mutex lock;  // guards returned; taken alone
    std::condition_variable returnedSignal;
    bool returned = false;
    std::thread watcher;
};
