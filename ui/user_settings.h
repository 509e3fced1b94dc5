// The console's per-user settings: values of the key "Software\Orvalen\Orvalen Terminal"
// under HKEY_CURRENT_USER. The console only reads them; the operator or an administrator sets
// them (regedit, `reg add`, a policy). The registry calls stay in user_settings.cpp.
#pragma once

#include <optional>
#include <string>

constexpr wchar_t kUserSettingsKey[] = L"Software\\Orvalen\\Orvalen Terminal";

class UserSettings {
  public:
    // The settings under HKEY_CURRENT_USER\keyPath.
    explicit UserSettings(std::wstring keyPath = kUserSettingsKey) : keyPath(std::move(keyPath)) {}

    // The text of value name (REG_SZ or REG_EXPAND_SZ, unexpanded); nothing when the key
    // or the value is missing or holds no text.
    std::optional<std::wstring> ReadText(const wchar_t* name) const;

  private:
    std::wstring keyPath;
};
