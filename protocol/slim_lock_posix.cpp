// SlimLock and SlimCondition over std::mutex and std::condition_variable, which hold
// no file descriptor on POSIX systems.
#include <condition_variable>

#include "protocol/slim_lock.h"

struct SlimLock::State {
    std::mutex mutex;
};

struct SlimCondition::State {
    std::condition_variable condition;
};

SlimLock::SlimLock() : state(std::make_unique<State>()) {}
SlimLock::~SlimLock() = default;

void SlimLock::lock() {
    state->mutex.lock();
}

void SlimLock::unlock() {
    state->mutex.unlock();
}

bool SlimLock::try_lock() {
    return state->mutex.try_lock();
}

SlimCondition::SlimCondition() : state(std::make_unique<State>()) {}
SlimCondition::~SlimCondition() = default;

namespace {

// The standard condition variable waits with a lock of std::mutex: lend it the one
// that the SlimLock holds, and take it back still held.
template <typename Wait>
auto WithInnerLock(std::mutex& mutex, Wait wait) {
    std::unique_lock<std::mutex> inner(mutex, std::adopt_lock);
    struct GiveBack {
        std::unique_lock<std::mutex>& inner;
        ~GiveBack() { inner.release(); }
    } giveBack{inner};
    return wait(inner);
}

}  // namespace

void SlimCondition::wait(std::unique_lock<SlimLock>& hold) {
    WithInnerLock(hold.mutex()->state->mutex,
                  [&](std::unique_lock<std::mutex>& inner) { state->condition.wait(inner); });
}

bool SlimCondition::wait_for(std::unique_lock<SlimLock>& hold, std::chrono::milliseconds bound) {
    return WithInnerLock(hold.mutex()->state->mutex, [&](std::unique_lock<std::mutex>& inner) {
        return state->condition.wait_for(inner, bound) == std::cv_status::no_timeout;
    });
}

void SlimCondition::notify_one() {
    state->condition.notify_one();
}

void SlimCondition::notify_all() {
    state->condition.notify_all();
}
