// The platform-neutral part of the Windows port listing: which devices of the ports
// setup class are listed and with which texts, and the merge of the ports that are
// registered only under HARDWARE\DEVICEMAP\SERIALCOMM. The system calls sit behind
// PortsClassDevices, so the rules run against fake device data on any platform.
#pragma once

#include <string>
#include <vector>

namespace serial::detail {

// One port's texts as the system hands them out, UTF-16, before conversion to UTF-8.
struct WidePortEntry {
    std::u16string portName;
    std::u16string friendlyName;
    std::u16string hardwareId;

    friend bool operator==(const WidePortEntry&, const WidePortEntry&) = default;
};

enum class DeviceProperty { FriendlyName, HardwareId };

// The present devices of the ports setup class, one at a time. The queries behave
// like the registry and device-property calls: they fill at most `offeredBytes` of
// `buffer`, report the bytes of the value in `returnedBytes`, and fail when the value
// is larger than the offer.
class PortsClassDevices {
  public:
    virtual ~PortsClassDevices() = default;

    // Selects the device at `index`; false when there is none, which ends the list.
    virtual bool selectDevice(unsigned long index) = 0;
    // Value "PortName" of the selected device's hardware key; true on success.
    virtual bool queryPortName(char16_t* buffer, unsigned long offeredBytes,
                               unsigned long& returnedBytes) = 0;
    // A property of the selected device. Returns the call's BOOL unchanged: only
    // exactly 1 counts as success.
    virtual int queryProperty(DeviceProperty property, char16_t* buffer, unsigned long offeredBytes,
                              unsigned long& returnedBytes) = 0;
};

// The ports of the ports class in the order the devices are numbered: devices with
// an unreadable "PortName" and parallel ports are left out, a missing or oversized
// friendly name or hardware ID gives an empty field.
std::vector<WidePortEntry> listPortsClass(PortsClassDevices& devices);

// Appends, in the given order, the ports named by `serialCommValues` (the data of the
// SERIALCOMM key's string values) that `ports` does not hold yet, with empty friendly
// name and hardware ID. Parallel ports are left out here too.
void appendSerialCommPorts(std::vector<WidePortEntry>& ports,
                           const std::vector<std::u16string>& serialCommValues);

}  // namespace serial::detail
