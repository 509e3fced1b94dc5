#include "channels/worker_gate.h"

#include <thread>

bool WorkerGate::Enter() {
    // Count first, then look at the stop flag: an owner that has set the flag and then
    // sees Running() at 0 can be sure no worker slips in after it.
    running.fetch_add(1);
    if (stopRequested.load()) {
        running.fetch_sub(1);
        return false;
    }
    return true;
}

void WorkerGate::Leave() {
    running.fetch_sub(1);
}

void WorkerGate::RequestStop() {
    stopRequested.store(true);
}

bool WorkerGate::StopRequested() const {
    return stopRequested.load();
}

int WorkerGate::Running() const {
    return running.load();
}

bool WorkerGate::WaitUntilIdle(std::chrono::milliseconds bound) const {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (Running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
