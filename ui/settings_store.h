// SettingsStore: named texts kept for the operator between runs (the last port and
// baud rate). The console keeps them per user in the registry; tests hand the window
// a store of their own. Used on the user-interface thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // The text stored under name; nothing when there is none or it cannot be read.
    virtual std::optional<std::wstring> Read(const std::wstring& name) = 0;
    // False when the text could not be stored (the console goes on without it).
    virtual bool Write(const std::wstring& name, const std::wstring& value) = 0;
};

// The console's key under HKEY_CURRENT_USER.
inline constexpr const wchar_t* kSettingsKey = L"Software\\Orvalen\\Orvalen Terminal";

// The per-user value that names the station in the records and the title (read only).
inline constexpr const wchar_t* kStationSettingName = L"Station";
// The per-user value that names the line folder the records are forwarded to (read only).
inline constexpr const wchar_t* kLineFolderSettingName = L"LineFolder";

// String values under HKEY_CURRENT_USER\keyPath (created on the first write).
std::unique_ptr<SettingsStore> MakeUserRegistryStore(const std::wstring& keyPath = kSettingsKey);

// The connection the operator made last: port name and baud rate as the boxes show them.
struct RememberedConnection {
    std::wstring port;
    std::wstring baud;
};
RememberedConnection Recall(SettingsStore& store);
void Remember(SettingsStore& store, const RememberedConnection& connection);
