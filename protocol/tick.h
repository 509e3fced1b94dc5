// The millisecond tick and sleep used by the reply wait. The build picks the
// platform file; the fuzz build links a simulated clock in their place.
#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start; wraps around (compare by unsigned difference).
std::uint32_t TickCountMs();

void SleepMs(std::uint32_t ms);
