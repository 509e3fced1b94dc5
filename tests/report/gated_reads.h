// The folder behind a background count, for its tests: each read notes what it was
// asked for and, when gated, waits until the test releases it, so that the test can act
// while a read runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

class GatedReads {
  public:
    explicit GatedReads(bool gated) : gated(gated) {}

    // Lets one held read (or the next one) go on.
    void Release() {
        std::lock_guard<std::mutex> hold(mutex);
        ++released;
        changed.notify_all();
    }
    // Whether count reads have begun within 10 s.
    bool WaitAsked(std::size_t count) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(10),
                                [&] { return asked.size() >= count; });
    }
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> hold(mutex);
        return asked;
    }

  protected:
    // A read begins: notes what it is for, then waits for a release when gated.
    void Enter(std::string what) {
        std::unique_lock<std::mutex> hold(mutex);
        asked.push_back(std::move(what));
        changed.notify_all();
        changed.wait(hold, [&] { return !gated || released > 0; });
        if (gated) {
            --released;
        }
    }

  private:
    const bool gated;
    std::mutex mutex;
    std::condition_variable changed;
    int released = 0;
    std::vector<std::string> asked;
};
