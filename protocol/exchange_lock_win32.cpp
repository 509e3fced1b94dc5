// ExchangeLock over a slim reader/writer lock and one condition variable per waiter.
// Both are user-mode objects: under Wine neither costs a wineserver round trip.
// The internal lock is a leaf: nothing else is taken or called while it is held.
#include <windows.h>

#include "protocol/exchange_lock.h"

namespace {

// A thread waiting for its turn; lives on that thread's stack while it waits.
struct Waiter {
    CONDITION_VARIABLE turn = CONDITION_VARIABLE_INIT;
    bool granted = false;  // guarded by State::lock
    Waiter* next = nullptr;
};

}  // namespace

struct ExchangeLock::State {
    SRWLOCK lock = SRWLOCK_INIT;  // guards everything below; held only briefly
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
    AcquireSRWLockExclusive(&state->lock);
    if (!state->held) {
        state->held = true;  // nobody waits while the lock is free
        ReleaseSRWLockExclusive(&state->lock);
        return;
    }
    Waiter me;
    (state->last != nullptr ? state->last->next : state->first) = &me;
    state->last = &me;
    ++state->waiting;
    while (!me.granted) {
        // INFINITE: the turn comes when the jobs ahead have left; a spurious wake-up
        // loops back.
        SleepConditionVariableSRW(&me.turn, &state->lock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&state->lock);
}

void ExchangeLock::Leave() {
    AcquireSRWLockExclusive(&state->lock);
    Waiter* next = state->first;
    if (next == nullptr) {
        state->held = false;
    } else {
        // Handed over: held stays true, so neither TryEnter nor a newcomer slips in.
        state->first = next->next;
        if (state->first == nullptr) {
            state->last = nullptr;
        }
        --state->waiting;
        next->granted = true;
        WakeConditionVariable(&next->turn);
    }
    ReleaseSRWLockExclusive(&state->lock);
}

bool ExchangeLock::TryEnter() {
    AcquireSRWLockExclusive(&state->lock);
    const bool entered = !state->held;
    state->held = true;
    ReleaseSRWLockExclusive(&state->lock);
    return entered;
}

int ExchangeLock::Waiting() {
    AcquireSRWLockShared(&state->lock);
    const int waiting = state->waiting;
    ReleaseSRWLockShared(&state->lock);
    return waiting;
}
