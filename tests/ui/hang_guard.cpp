/*
 * Starts a thread that waits for the destructor's signal and, if the bound passes first, ends the
 * process with exit code 3.
 */
#include "hang_guard.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

HangGuard::HangGuard(std::string what, std::chrono::milliseconds bound)
    : watcher([this, what = std::move(what), bound] {
          std::unique_lock<std::mutex> hold(lock);
          if (!returnedSignal.wait_for(hold, bound, [this] { return returned; })) {
              std::fprintf(stderr, "HANG: %s has not returned after %lld ms\n", what.c_str(),
                           static_cast<long long>(bound.count()));
              std::fflush(stderr);
              // Unlike exit, _Exit runs no static destructors or atexit handlers, which could
              // block behind the hung call.
              std::_Exit(3);
          }
      }) {}

HangGuard::~HangGuard() {
    {
        // Setting the flag under the lock keeps the signal from falling between the watcher's
        // check and its wait.
        std::lock_guard<std::mutex> hold(lock);
        returned = true;
    }
    returnedSignal.notify_one();
    watcher.join();
}
