// SlimLock and SlimCondition over an SRW lock and a CONDITION_VARIABLE: neither takes
// a handle, however often threads contend.
#include <windows.h>

#include <algorithm>

#include "protocol/slim_lock.h"

struct SlimLock::State {
    SRWLOCK lock = SRWLOCK_INIT;
};

struct SlimCondition::State {
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

SlimLock::SlimLock() : state(std::make_unique<State>()) {}
SlimLock::~SlimLock() = default;

void SlimLock::lock() {
    ::AcquireSRWLockExclusive(&state->lock);
}

void SlimLock::unlock() {
    ::ReleaseSRWLockExclusive(&state->lock);
}

bool SlimLock::try_lock() {
    return ::TryAcquireSRWLockExclusive(&state->lock) != 0;
}

SlimCondition::SlimCondition() : state(std::make_unique<State>()) {}
SlimCondition::~SlimCondition() = default;

void SlimCondition::wait(std::unique_lock<SlimLock>& hold) {
    ::SleepConditionVariableSRW(&state->condition, &hold.mutex()->state->lock, INFINITE, 0);
}

bool SlimCondition::wait_for(std::unique_lock<SlimLock>& hold, std::chrono::milliseconds bound) {
    // INFINITE is 0xFFFFFFFF: longer bounds wait just under it, and come back to wait again.
    const auto ms = static_cast<DWORD>(
        std::clamp<long long>(bound.count(), 0, static_cast<long long>(INFINITE) - 1));
    return ::SleepConditionVariableSRW(&state->condition, &hold.mutex()->state->lock, ms, 0) != 0;
}

void SlimCondition::notify_one() {
    ::WakeConditionVariable(&state->condition);
}

void SlimCondition::notify_all() {
    ::WakeAllConditionVariable(&state->condition);
}
