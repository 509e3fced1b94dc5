// ExchangeLock over a SlimLock and one SlimCondition per waiter: on Windows an SRW lock
// and condition variables, user-mode objects that cost no wineserver round trip under
// Wine and hold no handle. The internal lock is a leaf: nothing else is taken or called
// while it is held.
#include "protocol/exchange_lock.h"

#include <mutex>

#include "protocol/slim_lock.h"

namespace {

// A thread waiting for its turn; lives on that thread's stack while it waits.
struct Waiter {
    SlimCondition turn;
    bool granted = false;  // guarded by State::lock
    Waiter* next = nullptr;
};

}  // namespace

struct ExchangeLock::State {
    SlimLock lock;  // guards everything below; held only briefly
    bool held = false;
    Waiter* first = nullptr;  // the queue, in arrival order
    Waiter* last = nullptr;
    int waiting = 0;
};

ExchangeLock::ExchangeLock() : state(new State) {}

ExchangeLock::~ExchangeLock() {
    delete state;
}

void ExchangeLock::Enter() {
    std::unique_lock<SlimLock> hold(state->lock);
    if (!state->held) {
        state->held = true;  // nobody waits while the lock is free
        return;
    }
    Waiter me;
    (state->last != nullptr ? state->last->next : state->first) = &me;
    state->last = &me;
    ++state->waiting;
    // The turn comes when the jobs ahead have left; a spurious wake-up waits again.
    me.turn.wait(hold, [&me] { return me.granted; });
}

void ExchangeLock::Leave() {
    std::lock_guard<SlimLock> hold(state->lock);
    Waiter* next = state->first;
    if (next == nullptr) {
        state->held = false;
        return;
    }
    // Handed over: held stays true, so neither TryEnter nor a newcomer slips in.
    state->first = next->next;
    if (state->first == nullptr) {
        state->last = nullptr;
    }
    --state->waiting;
    next->granted = true;
    next->turn.notify_one();
}

bool ExchangeLock::TryEnter() {
    std::lock_guard<SlimLock> hold(state->lock);
    if (state->held) {
        return false;
    }
    state->held = true;
    return true;
}

int ExchangeLock::Waiting() {
    std::lock_guard<SlimLock> hold(state->lock);
    return state->waiting;
}
