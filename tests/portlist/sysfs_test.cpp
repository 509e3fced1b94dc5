// The Linux port listing, run against a fake sysfs tree built in a temporary folder
// with the real tree's shape: class/tty entries linking to devices/..., each with a
// device link to the hardware it sits on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/port_list_sysfs.h"

namespace serial {

void PrintTo(const PortEntry& entry, std::ostream* out) {
    *out << '{' << '"' << entry.portName << "\", \"" << entry.friendlyName << "\", \""
         << entry.hardwareId << "\"}";
}

namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "portlist-sysfs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::create_directories(root / "class" / "tty");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // A hardware device folder under devices/ with the given attributes.
    fs::path device(const std::string& path,
                    std::initializer_list<std::pair<std::string, std::string>> attributes = {}) {
        const fs::path dir = root / "devices" / path;
        fs::create_directories(dir);
        for (const auto& [name, value] : attributes) {
            write(dir / name, value + "\n");
        }
        return dir;
    }

    // A tty as the kernel shows it: its folder below the device, linked from class/tty,
    // with a device link back to the hardware (none for a virtual terminal).
    void tty(const std::string& name, const fs::path& hardware, const std::string& type = "") {
        const fs::path dir =
            (hardware.empty() ? root / "devices" / "virtual" : hardware) / "tty" / name;
        fs::create_directories(dir);
        if (!hardware.empty()) {
            fs::create_directory_symlink(fs::relative(hardware, dir), dir / "device");
        }
        if (!type.empty()) {
            write(dir / "type", type + "\n");
        }
        fs::create_directory_symlink(fs::relative(dir, root / "class" / "tty"),
                                     root / "class" / "tty" / name);
    }

    fs::path root;
};

TEST_F(FakeSysfs, ListsPresentSerialDevicesInNaturalOrder) {
    const fs::path usb = "pci0000:00/0000:00:14.0/usb1";
    device(usb / "1-2",
           {{"idVendor", "0403"}, {"idProduct", "6001"}, {"product", "FT232R USB UART"}});
    const fs::path ftdiPort = device(usb / "1-2/1-2:1.0/ttyUSB0");
    device(usb / "1-3", {{"idVendor", "2341"}, {"idProduct", "003d"}});  // no product text
    const fs::path acmInterface = device(usb / "1-3/1-3:1.0");
    const fs::path pciCard =
        device("pci0000:00/0000:03:00.0", {{"vendor", "0x1415"}, {"device", "0xc138"}});
    fs::create_directories(root / "bus" / "pci");
    fs::create_directory_symlink(fs::relative(root / "bus" / "pci", pciCard),
                                 pciCard / "subsystem");
    const fs::path pnpUart = device("pnp0/00:05");
    const fs::path platform = device("platform/serial8250");

    // Created out of order, so that the result's order is the listing's own.
    tty("ttyUSB0", ftdiPort);
    tty("ttyS10", platform, "4");
    tty("ttyS1", platform, "0");  // serial core slot with no UART
    tty("ttyS2", pciCard, "4");
    tty("ttyS0", pnpUart, "4");
    tty("ttyACM0", acmInterface);
    tty("ttyLPT0", pnpUart);
    tty("tty0", {});  // virtual terminal
    tty("ttyX!1", platform);

    const std::vector<PortEntry> expected = {
        {"/dev/ttyACM0", "", "USB\\VID_2341&PID_003D"},
        {"/dev/ttyS0", "", ""},
        {"/dev/ttyS2", "", "PCI\\VEN_1415&DEV_C138"},
        {"/dev/ttyS10", "", ""},
        {"/dev/ttyUSB0", "FT232R USB UART", "USB\\VID_0403&PID_6001"},
        {"/dev/ttyX/1", "", ""},
    };
    EXPECT_EQ(detail::listSysfsPorts(root), expected);
}

TEST_F(FakeSysfs, MissingTreeGivesNoPorts) {
    EXPECT_TRUE(detail::listSysfsPorts(root / "absent").empty());
    fs::remove(root / "class" / "tty");
    EXPECT_TRUE(detail::listSysfsPorts(root).empty());
}

// The machine's own list: whatever it holds, every entry is a device path and no
// parallel port.
TEST(SystemPorts, AreDevicePathsWithoutParallelPorts) {
    const std::vector<PortEntry> ports = enumeratePorts();
    if (ports.empty()) {
        GTEST_SKIP() << "this machine lists no serial port: nothing to check here (the fake "
                        "tree above covers the listing)";
    }
    for (const PortEntry& port : ports) {
        EXPECT_TRUE(port.portName.starts_with("/dev/tty")) << port.portName;
        EXPECT_EQ(port.portName.find("LPT"), std::string::npos) << port.portName;
    }
}

}  // namespace
}  // namespace serial
