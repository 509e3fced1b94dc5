/*
 * Opens the named port with two read time-outs set; the caller owns the result.
 */
#include "tools/bench/bench_port.h"

std::unique_ptr<serial::Serial> OpenConsolePort(const std::string& name, std::uint32_t baud) {
    serial::TimeoutSettings timeouts;
    timeouts.interByteMs = 1;
    timeouts.readConstantMs = 100;
    return std::make_unique<serial::Serial>(name, baud, timeouts);
}
