// The serial time-outs every exchange with the controller runs under, in the console
// and in the runner alike: reads return 1 ms after the last byte or after 100 ms in
// all; a write (and the drain before it) may take ten times as long as its bytes need
// on the line (10 bits each), rounded up to whole milliseconds per byte, plus half a
// second: generous for any adapter that drains, and a bound for one that does not.
#pragma once

#include <cstdint>

#include "serial/serial.h"

serial::TimeoutSettings ExchangeTimeouts(std::uint32_t baudRate);
