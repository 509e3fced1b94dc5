// The real listing under Wine. Wine's SetupAPI has no device of the ports class, and
// its mount manager writes every COMn of HKLM\Software\Wine\Ports into SERIALCOMM when
// it starts, whether or not the Unix target exists; the prefix maps COM20..COM29.
// (Windows lists only ports whose driver is loaded, and most of them in the class.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "serial/port_list.h"

namespace {

std::vector<std::string> mappedPorts() {
    std::vector<std::string> names;
    for (int n = 20; n <= 29; ++n) {
        names.push_back("COM" + std::to_string(n));
    }
    return names;
}

// The ports that with-com-ptys put a pseudo-terminal behind, from ORVALEN_LIVE_PORTS.
std::vector<std::string> livePorts() {
    wchar_t value[256];
    const DWORD units = GetEnvironmentVariableW(L"ORVALEN_LIVE_PORTS", value, 256);
    std::vector<std::string> names;
    std::istringstream list(std::string(value, value + (units < 256 ? units : 0)));
    for (std::string name; list >> name;) {
        names.push_back(name);
    }
    return names;
}

TEST(WinePorts, ListsEveryMappedPortOnceFromSerialComm) {
    const std::vector<serial::PortEntry> ports = serial::enumeratePorts();
    for (const std::string& name : mappedPorts()) {
        SCOPED_TRACE(name);
        const auto count =
            std::count_if(ports.begin(), ports.end(),
                          [&](const serial::PortEntry& p) { return p.portName == name; });
        EXPECT_EQ(count, 1);
    }
    for (const serial::PortEntry& port : ports) {
        SCOPED_TRACE(port.portName);
        EXPECT_TRUE(port.portName.starts_with("COM"));
        // Known only from SERIALCOMM: no friendly name or hardware ID to show.
        EXPECT_EQ(port.friendlyName, "");
        EXPECT_EQ(port.hardwareId, "");
    }
}

// A listed name is what the port panel hands to the serial layer: with a device
// behind it, it opens as a serial port. (Under Wine CreateFileW succeeds even when the
// mapped target is missing; GetCommState then fails with ERROR_INVALID_FUNCTION.)
TEST(WinePorts, ListedNameOfALivePortOpensAsSerialPort) {
    const std::vector<std::string> live = livePorts();
    if (live.empty()) {
        GTEST_SKIP() << "ORVALEN_LIVE_PORTS not set; run through tests/portlist/with-com-ptys";
    }
    const std::vector<serial::PortEntry> ports = serial::enumeratePorts();
    for (const std::string& name : live) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::any_of(ports.begin(), ports.end(),
                                [&](const serial::PortEntry& p) { return p.portName == name; }));
        const std::wstring path = L"\\\\.\\" + std::wstring(name.begin(), name.end());
        const HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        DCB state{};
        state.DCBlength = sizeof(state);
        EXPECT_TRUE(GetCommState(port, &state)) << "error " << GetLastError();
        CloseHandle(port);
    }
}

}  // namespace
