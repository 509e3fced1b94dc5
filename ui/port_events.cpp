/*
 * Sorts a device-change message into a PortEvent; Arrived or Removed is set only after a name has
 * been read, so every earlier exit leaves kind None.
 */
#include "ui/port_events.h"

#include <dbt.h>

#include <cwchar>

PortEvent ReadPortEvent(WPARAM event, LPARAM data) {
    PortEvent result;
    // This event carries no device data, so it is answered before data is treated as a pointer.
    if (event == DBT_DEVNODES_CHANGED) {
        result.kind = PortEvent::DevicesChanged;
        return result;
    }
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return result;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // The size check also keeps the unsigned subtraction below from wrapping.
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_PORT ||
        header->dbch_size < sizeof(DEV_BROADCAST_PORT_W)) {
        return result;
    }
    // The name ends within dbch_size: never read past what the sender gave.
    const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(data);
    // Counted in characters: with the name at offset 12, a dbch_size of 22 gives (22 - 12) / 2 =
    // 5, "COM3" and its terminator.
    const std::size_t room =
        (header->dbch_size - offsetof(DEV_BROADCAST_PORT_W, dbcp_name)) / sizeof(wchar_t);
    result.name.assign(port->dbcp_name, wcsnlen(port->dbcp_name, room));
    if (result.name.empty()) {
        return result;
    }
    result.kind = event == DBT_DEVICEARRIVAL ? PortEvent::Arrived : PortEvent::Removed;
    return result;
}
