// Opens a port as the console's port panel does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/serial.h"

// 8N1, no flow control, read time-outs of 1 ms between bytes and 100 ms in all.
std::unique_ptr<serial::Serial> OpenConsolePort(const std::string& name, std::uint32_t baud);
