// Simulated clock linked in place of the platform tick (protocol/tick.h): SleepMs
// advances the time at once, so waits of seconds cost nothing. The clock is one per
// process, like the real one; tests that use it reset it first.
//
// Thread safety: every function may be called from any thread. The sleep hook runs
// on the thread that called SleepMs, after the time has advanced, outside any lock
// of the clock; SetSleepHook must not be called while a SleepMs is running.
#pragma once

#include <cstdint>
#include <functional>

namespace tick_fake {

// Sets the time to start, forgets the sleeps counted and removes the sleep hook.
void Reset(std::uint32_t start = 0);

// Moves the time forward as a sleep would, without calling the hook.
void Advance(std::uint32_t ms);

std::uint32_t Now();

// Number of SleepMs calls since the last Reset.
std::uint64_t SleepCount();

// Called after every SleepMs with the new time: lets a test act at a simulated moment.
void SetSleepHook(std::function<void(std::uint32_t now)> hook);

}  // namespace tick_fake
