// What a WM_DEVICECHANGE says about serial ports: a port that arrived or was removed
// (DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_PORT), or a
// change of the device tree that may concern one (DBT_DEVNODES_CHANGED).
#pragma once

#include <windows.h>

#include <string>

struct PortEvent {
    enum Kind { None, Arrived, Removed, DevicesChanged };
    Kind kind = None;
    std::wstring name;  // the port's name for Arrived and Removed, e.g. "COM3"
};

// Reads the message's parameters; None for anything that is not about ports.
PortEvent ReadPortEvent(WPARAM event, LPARAM data);
