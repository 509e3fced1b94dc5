// The lock that keeps exchanges on the serial line from overlapping. Fair: the line
// is handed over in arrival order, so a job that leaves the lock and asks again queues
// behind the jobs already waiting (a plain mutex or critical section lets the thread
// that just left take it again before a sleeping waiter has woken). Not recursive.
//
// A short internal SlimLock guards the holder flag and a queue of waiters; a waiter
// sleeps on a SlimCondition of its own, and Leave hands the lock straight to the first
// one.
// The internal lock is held only for a few instructions, never during an exchange, so
// TryEnter never blocks: it fails at once while the lock is held or handed over.
#pragma once

class ExchangeLock {
  public:
    ExchangeLock();
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    // Waits for the caller's turn, after every thread that asked before it.
    void Enter();
    // Hands the lock to the longest-waiting thread, or frees it.
    void Leave();
    // Takes the lock only when nobody holds it; never waits.
    bool TryEnter();

    // Threads queued in Enter at this moment (a snapshot, for tests and figures).
    int Waiting();

  private:
    struct State;  // the backend's
    State* state;
};

// Holds an ExchangeLock for one scope.
class ExchangeGuard {
  public:
    explicit ExchangeGuard(ExchangeLock& lock) : lock(lock) { lock.Enter(); }
    ~ExchangeGuard() { lock.Leave(); }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

  private:
    ExchangeLock& lock;
};
