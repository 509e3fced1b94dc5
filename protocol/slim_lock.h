// A mutex and a condition variable that hold no kernel object, for the locks that
// live as long as the window or the runner and that worker threads share. The
// standard ones of the Windows toolchain create an event the first time two threads
// contend for a mutex, and a condition variable's semaphores at its first wait, and
// keep them for the object's life; a burn station that runs for months should hold
// its handle count flat. On Windows these are a slim reader/writer lock and a
// condition variable over it (user-mode objects); elsewhere std::mutex and
// std::condition_variable.
//
// SlimLock meets the standard's Lockable requirements, so std::lock_guard and
// std::unique_lock hold it; SlimCondition waits with a std::unique_lock<SlimLock>.
// Not recursive. Neither is copied nor moved.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

class SlimLock {
  public:
    SlimLock();
    ~SlimLock();
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

  private:
    friend class SlimCondition;
    struct State;  // the backend's
    std::unique_ptr<State> state;
};

class SlimCondition {
  public:
    SlimCondition();
    ~SlimCondition();
    SlimCondition(const SlimCondition&) = delete;
    SlimCondition& operator=(const SlimCondition&) = delete;

    // Releases the held lock, sleeps until notified (or woken spuriously) and takes it
    // again.
    void wait(std::unique_lock<SlimLock>& hold);
    // The same, bounded: false when the bound passed first.
    bool wait_for(std::unique_lock<SlimLock>& hold, std::chrono::milliseconds bound);

    // Waits until ready() holds; ready is checked with the lock held.
    template <typename Ready>
    void wait(std::unique_lock<SlimLock>& hold, Ready ready) {
        while (!ready()) {
            wait(hold);
        }
    }

    // Waits until ready() holds or bound has passed; returns ready() as it last found it.
    template <typename Ready>
    bool wait_for(std::unique_lock<SlimLock>& hold, std::chrono::milliseconds bound, Ready ready) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!ready()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= std::chrono::milliseconds::zero()) {
                return ready();
            }
            wait_for(hold, left);
        }
        return true;
    }

    void notify_one();
    void notify_all();

  private:
    struct State;  // the backend's
    std::unique_ptr<State> state;
};
