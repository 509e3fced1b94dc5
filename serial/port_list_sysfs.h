// Port listing on Linux, from sysfs. The root is a parameter so that the rules run
// against a fake tree.
#pragma once

#include <filesystem>
#include <vector>

#include "serial/port_list.h"

namespace serial::detail {

// The serial ports described under `sysfsRoot` (normally /sys): every entry of
// class/tty that has a device behind it, named by its device path (/dev/ttyUSB0), in
// natural order of the names (ttyS2 before ttyS10, ttyS* before ttyUSB*). A serial
// core slot without a UART (attribute type 0) is not present and left out; so is a
// name containing "LPT". USB adapters get the product text as friendly name and
// USB\VID_xxxx&PID_xxxx as hardware ID, PCI cards PCI\VEN_xxxx&DEV_xxxx; other fields
// stay empty. Never raises.
std::vector<PortEntry> listSysfsPorts(const std::filesystem::path& sysfsRoot);

}  // namespace serial::detail
