// The test-only door into serial::Serial (a friend of the class): the device handle
// for reading settings back, and the lock primitives behind the scope objects.
#pragma once

#include <cstdint>

#include "serial/serial.h"
#include "serial/serial_impl.h"

namespace serial {

struct SerialTestAccess {
    static std::intptr_t Handle(Serial& port) { return port.impl->nativeHandle(); }
    static bool ClaimReadMutex(Serial& port) { return port.impl->claimReadMutex(); }
    static bool ReleaseReadMutex(Serial& port) { return port.impl->releaseReadMutex(); }
    static bool ClaimWriteMutex(Serial& port) { return port.impl->claimWriteMutex(); }
    static bool ReleaseWriteMutex(Serial& port) { return port.impl->releaseWriteMutex(); }
};

}  // namespace serial
