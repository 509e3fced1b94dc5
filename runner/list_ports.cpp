/*
 * Prints the serial ports found, as one line of JSON or as columns for a person, and returns
 * success even when there are none.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "runner/run_burns.h"
#include "runner/runner_texts.h"
#include "serial/port_list.h"

int ListPorts(bool json) {
    const std::vector<serial::PortEntry> ports = serial::enumeratePorts();
    if (json) {
        // Starts as an array so that no ports prints [], not null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const serial::PortEntry& port : ports) {
            list.push_back({{"port", port.portName},
                            {"description", port.friendlyName},
                            {"hardware_id", port.hardwareId}});
        }
        std::printf(
            "%s\n",
            list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
        return kExitSucceeded;
    }
    // Goes to stderr, leaving stdout empty for a script that reads the list.
    if (ports.empty()) {
        std::fprintf(stderr, "orvalen-run: %s\n", Texts().noPorts);
    }
    for (const serial::PortEntry& port : ports) {
        // The widths are minimums: longer names push the columns along and are not cut.
        std::printf("%-16s %-40s %s\n", port.portName.c_str(), port.friendlyName.c_str(),
                    port.hardwareId.c_str());
    }
    return kExitSucceeded;
}
