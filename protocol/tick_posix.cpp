// Millisecond tick from the steady clock; sleep with nanosleep.
#include <time.h>

#include <cerrno>
#include <chrono>

#include "protocol/tick.h"

std::uint32_t TickCountMs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Truncated to 32 bits on purpose: callers compare ticks by unsigned difference.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SleepMs(std::uint32_t ms) {
    timespec wanted{};
    wanted.tv_sec = static_cast<time_t>(ms / 1000);
    wanted.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timespec left{};
    // A signal cuts the sleep short; sleep the rest.
    while (nanosleep(&wanted, &left) != 0 && errno == EINTR) {
        wanted = left;
    }
}
