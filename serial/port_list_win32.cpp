// Port listing on Windows: the present devices of the ports setup class through
// SetupAPI, then the ports that only HARDWARE\DEVICEMAP\SERIALCOMM knows of (several
// virtual port drivers register nothing else, and under Wine that key is the only
// source).
#include <windows.h>

#include <setupapi.h>

#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/port_list_ports_class.h"

namespace serial {
namespace {

// GUID_DEVCLASS_PORTS: the setup class of serial and parallel ports.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Owns a registry key; nullptr stands for a key that could not be opened. The key is
// closed on destruction in every case; for nullptr RegCloseKey just answers
// ERROR_INVALID_HANDLE, so a failed open is never passed on as INVALID_HANDLE_VALUE.
class RegistryKey {
  public:
    explicit RegistryKey(HKEY key) : key(key) {}
    ~RegistryKey() { RegCloseKey(key); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key; }

  private:
    HKEY key;
};

// Owns a device information set; INVALID_HANDLE_VALUE when the system gave none.
class DeviceInfoSet {
  public:
    explicit DeviceInfoSet(HDEVINFO set) : set(set) {}
    ~DeviceInfoSet() {
        if (valid()) {
            SetupDiDestroyDeviceInfoList(set);
        }
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool valid() const { return set != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return set; }

  private:
    HDEVINFO set;
};

class SetupApiPortsClass final : public detail::PortsClassDevices {
  public:
    explicit SetupApiPortsClass(const DeviceInfoSet& set) : set(set) {}

    bool selectDevice(unsigned long index) override {
        if (!set.valid()) {
            return false;
        }
        device = {};
        device.cbSize = sizeof(SP_DEVINFO_DATA);
        return SetupDiEnumDeviceInfo(set.get(), index, &device) != FALSE;
    }

    bool queryPortName(char16_t* buffer, unsigned long offeredBytes,
                       unsigned long& returnedBytes) override {
        const HKEY opened =
            SetupDiOpenDevRegKey(set.get(), &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        const RegistryKey key(opened == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr
                                                                                     : opened);
        // Without a key the query fails with ERROR_INVALID_HANDLE like any other miss.
        DWORD size = offeredBytes;
        const LONG result = RegQueryValueExW(key.get(), L"PortName", nullptr, nullptr,
                                             reinterpret_cast<BYTE*>(buffer), &size);
        returnedBytes = size;
        return result == ERROR_SUCCESS;
    }

    int queryProperty(detail::DeviceProperty property, char16_t* buffer, unsigned long offeredBytes,
                      unsigned long& returnedBytes) override {
        const DWORD code = property == detail::DeviceProperty::FriendlyName ? SPDRP_FRIENDLYNAME
                                                                            : SPDRP_HARDWAREID;
        DWORD size = 0;
        const BOOL result =
            SetupDiGetDeviceRegistryPropertyW(set.get(), &device, code, nullptr,
                                              reinterpret_cast<BYTE*>(buffer), offeredBytes, &size);
        returnedBytes = size;
        return result;
    }

  private:
    const DeviceInfoSet& set;
    SP_DEVINFO_DATA device{};
};

std::vector<detail::WidePortEntry> listPortsClass() {
    const DeviceInfoSet set(SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT));
    SetupApiPortsClass devices(set);
    return detail::listPortsClass(devices);
}

// The data of the SERIALCOMM key's string values, in the key's order. A value too
// long for a port name (more than 255 characters) is skipped.
std::vector<std::u16string> readSerialCommValues() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                      &opened) != ERROR_SUCCESS) {
        return {};
    }
    const RegistryKey key(opened);
    std::vector<std::u16string> values;
    std::vector<wchar_t> valueName(16384);  // the longest value name the registry allows
    for (DWORD index = 0;; ++index) {
        DWORD nameUnits = static_cast<DWORD>(valueName.size());
        DWORD type = 0;
        char16_t data[256];
        DWORD dataBytes = sizeof(data);
        const LONG result = RegEnumValueW(key.get(), index, valueName.data(), &nameUnits, nullptr,
                                          &type, reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_MORE_DATA) {
            continue;
        }
        if (result != ERROR_SUCCESS) {
            break;  // ERROR_NO_MORE_ITEMS, or a key that went away
        }
        if (type == REG_SZ) {
            values.emplace_back(data, dataBytes / sizeof(char16_t));
        }
    }
    return values;
}

std::string toUtf8(const std::u16string& text) {
    if (text.empty()) {
        return {};
    }
    const std::wstring wide(text.begin(), text.end());
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::vector<PortEntry> enumeratePorts() {
    std::vector<detail::WidePortEntry> wide = listPortsClass();
    detail::appendSerialCommPorts(wide, readSerialCommValues());

    std::vector<PortEntry> ports;
    ports.reserve(wide.size());
    for (const detail::WidePortEntry& entry : wide) {
        ports.push_back(
            {toUtf8(entry.portName), toUtf8(entry.friendlyName), toUtf8(entry.hardwareId)});
    }
    return ports;
}

}  // namespace serial
