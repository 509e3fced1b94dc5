/*
 * Derives serial time-outs from the baud rate; only the per-byte write allowance depends on it.
 */
#include "protocol/exchange_timeouts.h"

#include <algorithm>

serial::TimeoutSettings ExchangeTimeouts(std::uint32_t baudRate) {
    constexpr std::uint32_t kBitsPerByte = 10;
    constexpr std::uint32_t kFactor = 10;
    constexpr std::uint32_t kWriteConstantMs = 500;
    // A rate of 0 would divide by zero below.
    const std::uint32_t rate = std::max<std::uint32_t>(baudRate, 1);
    // At 9600 baud: (100000 + 9599) / 9600 = 11 ms per byte.
    const std::uint32_t perByteMs = (kBitsPerByte * 1000 * kFactor + rate - 1) / rate;
    return {1, 100, 0, kWriteConstantMs, perByteMs};
}
