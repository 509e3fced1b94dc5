#include "channels/worker_gate.h"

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
