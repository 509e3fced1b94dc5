// The serial ports present on this machine, for the operator to pick from.
#pragma once

#include <string>
#include <vector>

namespace serial {

// One listed port; all fields UTF-8, empty when the system has no value.
struct PortEntry {
    std::string portName;
    std::string friendlyName;
    std::string hardwareId;

    friend bool operator==(const PortEntry&, const PortEntry&) = default;
};

// Never raises; a device whose data cannot be read is left out or gets empty fields.
// Ports whose name contains "LPT" (case-sensitive) are parallel ports and left out.
std::vector<PortEntry> enumeratePorts();

}  // namespace serial
