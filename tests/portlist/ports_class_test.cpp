// The rules of the Windows port listing, run against fake device data.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "serial/port_list_ports_class.h"

namespace serial::detail {

// Readable failure output: ASCII as is, anything else as \uXXXX.
void PrintTo(const WidePortEntry& entry, std::ostream* out) {
    const auto text = [out](const std::u16string& s) {
        *out << '"';
        for (char16_t c : s) {
            // Only printable ASCII goes out directly. Other units are written as hex numbers, and
            // std::dec then puts the stream back so that later numbers on it are not printed in
            // hex.
            if (c >= 0x20 && c < 0x7F) {
                *out << static_cast<char>(c);
            } else {
                *out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
            }
        }
        *out << '"';
    };
    *out << '{';
    text(entry.portName);
    *out << ", ";
    text(entry.friendlyName);
    *out << ", ";
    text(entry.hardwareId);
    *out << '}';
}

namespace {

using namespace std::string_literals;

// A registry string as stored, with its terminator.
std::u16string sz(std::u16string text) {
    // The terminator becomes part of the string's size, so it counts as data: sz(u"COM1") holds 5
    // units, which is 10 bytes.
    return text + u'\0';
}

// A list of strings as stored: each terminated, the list ended by an empty string.
std::u16string multiSz(std::initializer_list<std::u16string> items) {
    // Items A and B become A, NUL, B, NUL, NUL. An empty list gives a single NUL.
    std::u16string data;
    for (const std::u16string& item : items) {
        data += item + u'\0';
    }
    return data + u'\0';
}

// The tables fill this by position. There {} leaves a field without a value, while u"" is a value
// that exists and has zero bytes; the two take different paths through fill.
struct FakeDevice {
    std::optional<std::u16string> portName;  // raw value data; nullopt: no value
    std::optional<std::u16string> friendlyName;
    std::optional<std::u16string> hardwareIds;
    int successResult = 1;  // what the property call returns when the value fits
};

// Answers like the system calls: a value larger than the offer fails; past the value
// the offered buffer is filled with '#', so reading beyond the returned data shows.
class FakeDevices final : public PortsClassDevices {
  public:
    explicit FakeDevices(std::vector<FakeDevice> devices) : devices(std::move(devices)) {}

    bool selectDevice(unsigned long index) override {
        // The index is kept even when it is past the end. A query made after such a failed
        // selection then throws from devices.at instead of quietly answering for another device.
        current = index;
        return index < devices.size();
    }
    bool queryPortName(char16_t* buffer, unsigned long offeredBytes,
                       unsigned long& returnedBytes) override {
        return fill(devices.at(current).portName, buffer, offeredBytes, returnedBytes);
    }
    int queryProperty(DeviceProperty property, char16_t* buffer, unsigned long offeredBytes,
                      unsigned long& returnedBytes) override {
        const FakeDevice& device = devices.at(current);
        const auto& value =
            property == DeviceProperty::FriendlyName ? device.friendlyName : device.hardwareIds;
        // successResult is returned only when the value exists and fits; a missing or oversized
        // value gives 0 whatever the device says. This lets a case deliver good data together with
        // a result of 2.
        return fill(value, buffer, offeredBytes, returnedBytes) ? device.successResult : 0;
    }

  private:
    static bool fill(const std::optional<std::u16string>& value, char16_t* buffer,
                     unsigned long offeredBytes, unsigned long& returnedBytes) {
        returnedBytes = 0;
        if (!value) {
            return false;
        }
        // The size is reported before the fit is checked, so a failed call for an oversized value
        // still tells how many bytes it needs. A missing value reports 0.
        returnedBytes = static_cast<unsigned long>(value->size() * sizeof(char16_t));
        // A value exactly as large as the offer fits: 256 bytes into 256 succeeds, 258 fails.
        if (returnedBytes > offeredBytes) {
            return false;
        }
        // The filler must go in before the copy, or it would wipe the value. It also overwrites
        // zeros the caller may have put in the buffer, so an unterminated value is not ended by
        // chance.
        std::fill(buffer, buffer + offeredBytes / sizeof(char16_t), u'#');
        std::copy(value->begin(), value->end(), buffer);
        return true;
    }

    std::vector<FakeDevice> devices;
    unsigned long current = 0;
};

// The order of expected matters, because the result is compared as a whole vector.
struct ClassCase {
    const char* name;
    std::vector<FakeDevice> devices;
    std::vector<WidePortEntry> expected;
};

TEST(PortsClassTest, ListsDevicesByTheRules) {
    const std::u16string ftdiIds =
        multiSz({u"FTDIBUS\\COMPORT&VID_0403&PID_6001", u"FTDIBUS\\COMPORT"});
    // These two names sit on either side of the 256-byte limit. With the terminator, 127
    // characters take 128 units or 256 bytes, and 128 characters take 258. As a string list,
    // name127 needs a second NUL and so also reaches 258 bytes.
    const std::u16string name127(127, u'N');
    const std::u16string name128(128, u'N');
    const ClassCase cases[] = {
        {"no devices", {}, {}},
        {"COM1 and the parallel port LPT1",
         {{sz(u"COM1"), sz(u"Communications Port (COM1)"),
           multiSz({u"ACPI\\PNP0501", u"*PNP0501"})},
          {sz(u"LPT1"), sz(u"Printer Port (LPT1)"), multiSz({u"ACPI\\PNP0400"})}},
         {{u"COM1", u"Communications Port (COM1)", u"ACPI\\PNP0501"}}},
        {"LPT anywhere in the name is left out, lower-case lpt is not",
         {{sz(u"VCOMLPT2"), {}, {}}, {sz(u"lpt1"), {}, {}}},
         {{u"lpt1", u"", u""}}},
        {"USB adapter: friendly name and the first hardware ID",
         {{sz(u"COM7"), sz(u"USB Serial Port (COM7)"), ftdiIds}},
         {{u"COM7", u"USB Serial Port (COM7)", u"FTDIBUS\\COMPORT&VID_0403&PID_6001"}}},
        {"no friendly name, no hardware ID", {{sz(u"COM3"), {}, {}}}, {{u"COM3", u"", u""}}},
        {"device order kept, not sorted",
         {{sz(u"COM10"), {}, {}}, {sz(u"COM2"), {}, {}}},
         {{u"COM10", u"", u""}, {u"COM2", u"", u""}}},
        {"no PortName value: left out, later devices still listed",
         {{std::nullopt, sz(u"Modem"), {}}, {sz(u"COM4"), {}, {}}},
         {{u"COM4", u"", u""}}},
        {"127-character name fits in 256 bytes, 128 characters do not",
         {{sz(name127), {}, {}}, {sz(name128), {}, {}}},
         {{name127, u"", u""}}},
        {"friendly name and hardware IDs over 256 bytes give empty fields",
         {{sz(u"COM5"), sz(name128), multiSz({name127})}},
         {{u"COM5", u"", u""}}},
        {"friendly name of exactly 256 bytes is kept",
         {{sz(u"COM5"), sz(name127), {}}},
         {{u"COM5", name127, u""}}},
        {"unterminated value read only within the returned data",
         {{u"COM8", u"Port", {}}},
         {{u"COM8", u"Port", u""}}},
        {"empty values read as empty", {{u"", u"", u""}}, {{u"", u"", u""}}},
        {"a property call returning other than exactly TRUE counts as no value",
         {{sz(u"COM6"), sz(u"Port"), multiSz({u"ID"}), 2}},
         {{u"COM6", u"", u""}}},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fake of its own, so no selected index carries over from the case
        // before.
        FakeDevices devices(c.devices);
        EXPECT_EQ(listPortsClass(devices), c.expected);
    }
}

// Here ports is the list before the call and expected the whole list after it, with the earlier
// entries still in front.
struct MergeCase {
    const char* name;
    std::vector<WidePortEntry> ports;
    std::vector<std::u16string> values;
    std::vector<WidePortEntry> expected;
};

TEST(PortsClassTest, AppendsSerialCommPortsNotListedYet) {
    const WidePortEntry com1{u"COM1", u"Communications Port (COM1)", u"ACPI\\PNP0501"};
    // Added entries carry a name only, with the other two fields empty. Duplicates are checked
    // against names added during the same call too: with COM1 listed, the values com1, COM20,
    // COM20 and com20 add just one entry. The s suffix on the COM22 value keeps the characters
    // behind its embedded NUL; a plain literal would be cut off there and the case would test
    // nothing.
    const MergeCase cases[] = {
        {"nothing to add", {com1}, {}, {com1}},
        {"ports the class lacks follow in value order",
         {com1},
         {sz(u"COM9"), sz(u"COM1"), sz(u"COM3")},
         {com1, {u"COM9", u"", u""}, {u"COM3", u"", u""}}},
        {"a name listed already is not repeated, whatever its case",
         {com1},
         {sz(u"com1"), sz(u"COM20"), sz(u"COM20"), sz(u"com20")},
         {com1, {u"COM20", u"", u""}}},
        {"parallel ports and empty values are left out",
         {},
         {sz(u"LPT1"), sz(u""), u"", sz(u"COM21")},
         {{u"COM21", u"", u""}}},
        {"the name ends at the first NUL; an unterminated value counts whole",
         {},
         {u"COM22\0junk"s, u"COM23"},
         {{u"COM22", u"", u""}, {u"COM23", u"", u""}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The call changes the vector in place, so it works on a copy and the case table stays
        // const.
        std::vector<WidePortEntry> ports = c.ports;
        appendSerialCommPorts(ports, c.values);
        EXPECT_EQ(ports, c.expected);
    }
}

}  // namespace
}  // namespace serial::detail
