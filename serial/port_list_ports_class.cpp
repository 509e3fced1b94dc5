#include "serial/port_list_ports_class.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace serial::detail {
namespace {

// Every query offers 256 bytes, half of its 256-unit buffer: a port name of more
// than 127 characters, or a longer friendly name or hardware-ID list, fails the query
// instead of being cut short.
constexpr std::size_t kBufferUnits = 256;
constexpr unsigned long kOfferedBytes = 256;

// The text up to the first NUL, never past the data the query returned. Registry
// strings need not carry a terminator, and a multi-string yields its first entry.
std::u16string leadingText(const char16_t* buffer, unsigned long returnedBytes) {
    const std::size_t units = std::min<std::size_t>(returnedBytes, kOfferedBytes) / 2;
    const std::u16string_view data(buffer, units);
    return std::u16string(data.substr(0, data.find(u'\0')));
}

bool isParallelPort(std::u16string_view name) {
    return name.find(u"LPT") != name.npos;
}

std::u16string queryText(PortsClassDevices& devices, DeviceProperty property) {
    char16_t buffer[kBufferUnits];
    unsigned long returnedBytes = 0;
    if (devices.queryProperty(property, buffer, kOfferedBytes, returnedBytes) != 1 ||
        returnedBytes == 0) {
        return {};
    }
    return leadingText(buffer, returnedBytes);
}

char16_t asciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Device names are compared without regard to ASCII case, as the system does: com3
// and COM3 are the same port.
bool sameName(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return asciiUpper(x) == asciiUpper(y); });
}

}  // namespace

std::vector<WidePortEntry> listPortsClass(PortsClassDevices& devices) {
    std::vector<WidePortEntry> ports;
    for (unsigned long index = 0; devices.selectDevice(index); ++index) {
        char16_t nameBuffer[kBufferUnits];
        unsigned long returnedBytes = 0;
        if (!devices.queryPortName(nameBuffer, kOfferedBytes, returnedBytes)) {
            continue;
        }
        std::u16string name = leadingText(nameBuffer, returnedBytes);
        if (isParallelPort(name)) {
            continue;
        }
        ports.push_back({std::move(name), queryText(devices, DeviceProperty::FriendlyName),
                         queryText(devices, DeviceProperty::HardwareId)});
    }
    return ports;
}

void appendSerialCommPorts(std::vector<WidePortEntry>& ports,
                           const std::vector<std::u16string>& serialCommValues) {
    for (const std::u16string& value : serialCommValues) {
        const std::u16string_view name = std::u16string_view(value).substr(0, value.find(u'\0'));
        if (name.empty() || isParallelPort(name)) {
            continue;
        }
        const bool listed = std::any_of(ports.begin(), ports.end(), [name](const WidePortEntry& p) {
            return sameName(p.portName, name);
        });
        if (!listed) {
            ports.push_back({std::u16string(name), {}, {}});
        }
    }
}

}  // namespace serial::detail
