// The window's two small collaborators without a window: the store of the last
// connection in the user's registry, and the reading of WM_DEVICECHANGE's parameters.
#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/port_events.h"
#include "ui/settings_store.h"

namespace {

// A sibling of the real settings key, not a subkey of it, so deleting this whole tree before and
// after the test leaves the user's own remembered connection alone.
const wchar_t kTestKey[] = L"Software\\Orvalen\\Orvalen Terminal Test";

}  // namespace

TEST(UserRegistryStore, KeepsTheLastConnectionUnderTheUsersKey) {
    EXPECT_EQ(std::wstring(kSettingsKey), L"Software\\Orvalen\\Orvalen Terminal");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);

    // The key has just been deleted, so this first recall covers the empty case: both fields come
    // back as empty strings.
    auto store = MakeUserRegistryStore(kTestKey);
    const RememberedConnection nothing = Recall(*store);
    EXPECT_EQ(nothing.port, L"");
    EXPECT_EQ(nothing.baud, L"");

    Remember(*store, {L"COM26", L"9600"});
    // Recalled through a second store on the same key, so the values must come from the registry
    // and not from something the first store object holds.
    const RememberedConnection again = Recall(*MakeUserRegistryStore(kTestKey));
    EXPECT_EQ(again.port, L"COM26");
    EXPECT_EQ(again.baud, L"9600");
    wchar_t text[32] = {};
    // RegGetValueW takes and returns this size in bytes, not characters.
    DWORD size = sizeof text;
    EXPECT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, kTestKey, L"Port", RRF_RT_REG_SZ, nullptr, text, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), L"COM26");

    // A value of another type, or one too long to be ours, is not taken.
    const DWORD number = 9600;
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, L"BaudRate", REG_DWORD, &number, sizeof number);
    EXPECT_FALSE(store->Read(L"BaudRate").has_value());
    // Writing so long a text is not refused here; the length limit shows when it is read back, as
    // no value.
    const std::wstring longText(1000, L'x');
    store->Write(L"Port", longText);
    EXPECT_FALSE(store->Read(L"Port").has_value());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
}

namespace {

// A DEV_BROADCAST_PORT_W with name, its size as the sender states it.
std::vector<BYTE> PortBroadcast(const std::wstring& name) {
    // The structure already holds one character of the name, so a zero terminator always fits
    // after it. For "COM5" that is 16 + 8 = 24 bytes, with the name starting at byte 12.
    std::vector<BYTE> buffer(sizeof(DEV_BROADCAST_PORT_W) + name.size() * sizeof(wchar_t), 0);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
    port->dbcp_size = static_cast<DWORD>(buffer.size());
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    std::copy(name.begin(), name.end(), port->dbcp_name);
    return buffer;
}

}  // namespace

TEST(PortEvents, OnlyPortArrivalsRemovalsAndTreeChangesCount) {
    std::vector<BYTE> com5 = PortBroadcast(L"COM5");
    std::vector<BYTE> unnamed = PortBroadcast(L"");
    // The name runs up to the stated size and no further: no terminator needed.
    std::vector<BYTE> unterminated = PortBroadcast(L"COM12");
    // "COM12" makes 16 + 10 = 26 bytes; less 8 that is 18, which leaves 6 bytes after the 12
    // before the name: three characters, "COM". The rest of the name is still in the buffer, so
    // reading past the stated size would show.
    reinterpret_cast<DEV_BROADCAST_PORT_W*>(unterminated.data())->dbcp_size -= 4 * sizeof(wchar_t);
    std::vector<BYTE> volume = PortBroadcast(L"COM5");
    // Only the device type differs from the arrival that counts; the name behind it is still
    // "COM5".
    reinterpret_cast<DEV_BROADCAST_HDR*>(volume.data())->dbch_devicetype = DBT_DEVTYP_VOLUME;
    std::vector<BYTE> truncated = PortBroadcast(L"COM5");
    // The stated size ends where the name would begin, though the buffer behind it is whole.
    reinterpret_cast<DEV_BROADCAST_HDR*>(truncated.data())->dbch_size = sizeof(DEV_BROADCAST_HDR);

    struct Case {
        const char* name;
        WPARAM event;
        const std::vector<BYTE>* data;
        PortEvent::Kind kind;
        std::wstring port;
    };
    const Case cases[] = {
        {"arrival", DBT_DEVICEARRIVAL, &com5, PortEvent::Arrived, L"COM5"},
        {"removal", DBT_DEVICEREMOVECOMPLETE, &com5, PortEvent::Removed, L"COM5"},
        {"tree changed", DBT_DEVNODES_CHANGED, nullptr, PortEvent::DevicesChanged, L""},
        {"name cut by its size", DBT_DEVICEARRIVAL, &unterminated, PortEvent::Arrived, L"COM"},
        {"removal pending", DBT_DEVICEREMOVEPENDING, &com5, PortEvent::None, L""},
        {"a volume", DBT_DEVICEARRIVAL, &volume, PortEvent::None, L""},
        {"shorter than a port record", DBT_DEVICEARRIVAL, &truncated, PortEvent::None, L""},
        {"no name", DBT_DEVICEARRIVAL, &unnamed, PortEvent::None, L""},
        {"no data", DBT_DEVICEARRIVAL, nullptr, PortEvent::None, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null data pointer becomes an lParam of 0, the form a tree change has, since that event
        // carries no record.
        const LPARAM data = c.data == nullptr ? 0 : reinterpret_cast<LPARAM>(c.data->data());
        const PortEvent event = ReadPortEvent(c.event, data);
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.name, c.port);
    }
}
