/*
 * Keeps a millisecond counter that stands still until SleepMs, Advance or Reset changes it. The
 * functions share one Clock(), whose numbers are atomic while its hook is a plain function object.
 */
#include "tests/support/tick_fake.h"

#include <atomic>
#include <utility>

#include "protocol/tick.h"

namespace {

// The simulated clock stands in for the process-wide platform clock, so it is
// process-wide too.
struct SimulatedClock {
    std::atomic<std::uint32_t> now{0};
    std::atomic<std::uint64_t> sleeps{0};
    std::function<void(std::uint32_t)> hook;
};

SimulatedClock& Clock() {
    static SimulatedClock clock;
    return clock;
}

}  // namespace

namespace tick_fake {

void Reset(std::uint32_t start) {
    Clock().now.store(start);
    Clock().sleeps.store(0);
    Clock().hook = nullptr;
}

void Advance(std::uint32_t ms) {
    Clock().now.fetch_add(ms);
}

std::uint32_t Now() {
    return Clock().now.load();
}

std::uint64_t SleepCount() {
    return Clock().sleeps.load();
}

void SetSleepHook(std::function<void(std::uint32_t now)> hook) {
    Clock().hook = std::move(hook);
}

}  // namespace tick_fake

std::uint32_t TickCountMs() {
    return tick_fake::Now();
}

void SleepMs(std::uint32_t ms) {
    // fetch_add returns the old value, so ms is added again to get this call's own new time. It
    // wraps at 32 bits: 4294967290 plus 10 gives 4.
    const std::uint32_t now = Clock().now.fetch_add(ms) + ms;
    Clock().sleeps.fetch_add(1);
    if (Clock().hook) {
        Clock().hook(now);
    }
}
