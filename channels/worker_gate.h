// Counts the channel workers in flight and carries the owner's request to stop, so
// that the owner can end every job and wait for the last one before it goes away.
//
// Threads: Enter runs on the dispatching (user-interface) thread before a worker is
// created; Leave runs on the worker as it ends; RequestStop, StopRequested and Running
// from any thread. Lock-free.
#pragma once

#include <atomic>
#include <chrono>

class WorkerGate {
  public:
    // Counts a worker about to start; false once a stop was requested (start none).
    bool Enter();
    // The worker has ended (or its thread could not be created).
    void Leave();

    void RequestStop();
    bool StopRequested() const;
    int Running() const;

    // Polls until no worker is left; false when bound passes first. Only for owners
    // that serve none of the workers' calls meanwhile (not the window's thread).
    bool WaitUntilIdle(std::chrono::milliseconds bound) const;

  private:
    std::atomic<int> running{0};
    std::atomic<bool> stopRequested{false};
};
