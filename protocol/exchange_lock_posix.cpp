// ExchangeLock over a std::mutex and one std::condition_variable per waiter.
// The internal lock is a leaf: nothing else is taken or called while it is held.
#include <condition_variable>
#include <mutex>

#include "protocol/exchange_lock.h"

namespace {

// A thread waiting for its turn; lives on that thread's stack while it waits.
struct Waiter {
    std::condition_variable turn;
    bool granted = false;  // guarded by State::mutex
    Waiter* next = nullptr;
};

}  // namespace

struct ExchangeLock::State {
    std::mutex mutex;  // guards everything below; held only briefly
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
    std::unique_lock<std::mutex> hold(state->mutex);
    if (!state->held) {
        state->held = true;  // nobody waits while the lock is free
        return;
    }
    Waiter me;
    (state->last != nullptr ? state->last->next : state->first) = &me;
    state->last = &me;
    ++state->waiting;
    me.turn.wait(hold, [&me] { return me.granted; });
}

void ExchangeLock::Leave() {
    std::lock_guard<std::mutex> hold(state->mutex);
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
    std::lock_guard<std::mutex> hold(state->mutex);
    if (state->held) {
        return false;
    }
    state->held = true;
    return true;
}

int ExchangeLock::Waiting() {
    std::lock_guard<std::mutex> hold(state->mutex);
    return state->waiting;
}
