// The lock that keeps exchanges on the serial line from overlapping: a critical
// section with spin count 2000 on Windows, a std::mutex elsewhere. Not recursive.
#pragma once

#include <cstddef>

class ExchangeLock {
  public:
    ExchangeLock();
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    void Enter();
    void Leave();
    bool TryEnter();

  private:
    // Storage for the platform's lock object; each backend checks that it fits.
    alignas(16) unsigned char storage[64];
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
