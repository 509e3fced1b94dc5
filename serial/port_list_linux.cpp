#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "serial/port_list.h"
#include "serial/port_list_sysfs.h"

namespace fs = std::filesystem;

namespace serial {
namespace detail {
namespace {

// An attribute's text without its trailing newline; empty when it cannot be read.
std::string readAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (!in || !std::getline(in, text, '\0')) {
        return {};
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

bool hasFile(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

// "0x1415" or "1415" as four upper-case hex digits, the form Windows IDs use.
std::string hexId(std::string text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.erase(0, 2);
    }
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool isWithin(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathAt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() && pathAt != path.end();
}

// Fills the friendly name and hardware ID from the nearest USB device or PCI function
// above the tty's device; stays empty for anything else (built-in and platform UARTs).
void describe(const fs::path& ttyDevice, const fs::path& root, PortEntry& entry) {
    std::error_code error;
    const fs::path device = fs::canonical(ttyDevice, error);
    if (error) {
        return;
    }
    for (fs::path dir = device; isWithin(dir, root); dir = dir.parent_path()) {
        if (hasFile(dir / "idVendor") && hasFile(dir / "idProduct")) {
            entry.friendlyName = readAttribute(dir / "product");
            entry.hardwareId = "USB\\VID_" + hexId(readAttribute(dir / "idVendor")) + "&PID_" +
                               hexId(readAttribute(dir / "idProduct"));
            return;
        }
        if (fs::read_symlink(dir / "subsystem", error).filename() == "pci" && !error) {
            entry.hardwareId = "PCI\\VEN_" + hexId(readAttribute(dir / "vendor")) + "&DEV_" +
                               hexId(readAttribute(dir / "device"));
            return;
        }
    }
}

// Compares names with their digit runs as numbers: ttyS2 < ttyS10 < ttyUSB0.
bool naturalLess(std::string_view a, std::string_view b) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            const std::size_t aEnd = a.find_first_not_of("0123456789", i);
            const std::size_t bEnd = b.find_first_not_of("0123456789", j);
            std::string_view aRun = a.substr(i, aEnd - i);
            std::string_view bRun = b.substr(j, bEnd - j);
            aRun.remove_prefix(std::min(aRun.find_first_not_of('0'), aRun.size()));
            bRun.remove_prefix(std::min(bRun.find_first_not_of('0'), bRun.size()));
            if (aRun.size() != bRun.size()) {
                return aRun.size() < bRun.size();
            }
            if (aRun != bRun) {
                return aRun < bRun;
            }
            i = std::min(aEnd, a.size());
            j = std::min(bEnd, b.size());
        } else {
            if (a[i] != b[j]) {
                return a[i] < b[j];
            }
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

}  // namespace

std::vector<PortEntry> listSysfsPorts(const fs::path& sysfsRoot) {
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error) {
        return {};
    }
    std::vector<std::string> names;
    const fs::path ttyClass = root / "class" / "tty";
    for (fs::directory_iterator it(ttyClass, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);

    std::vector<PortEntry> ports;
    for (const std::string& name : names) {
        const fs::path tty = ttyClass / name;
        // Virtual consoles and pseudo-terminals have no device behind them.
        if (!hasFile(tty / "device")) {
            continue;
        }
        // Serial core keeps a slot per possible port; type 0 means no UART answered.
        if (readAttribute(tty / "type") == "0") {
            continue;
        }
        PortEntry entry;
        entry.portName = "/dev/" + name;
        // sysfs writes a '/' in a device name as '!'.
        std::replace(entry.portName.begin() + 5, entry.portName.end(), '!', '/');
        if (entry.portName.find("LPT") != std::string::npos) {
            continue;
        }
        describe(tty / "device", root, entry);
        ports.push_back(std::move(entry));
    }
    return ports;
}

}  // namespace detail

std::vector<PortEntry> enumeratePorts() {
    return detail::listSysfsPorts("/sys");
}

}  // namespace serial
