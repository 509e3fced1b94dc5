// SettingsStore over the registry: REG_SZ values under a key of HKEY_CURRENT_USER.
#include <windows.h>

#include "ui/settings_store.h"

namespace {

// Recall and Remember share these names: after a rename, texts kept under the old one are no
// longer found.
constexpr const wchar_t* kPortValue = L"Port";
constexpr const wchar_t* kBaudValue = L"BaudRate";
// Longer texts are not ours: ignored.
constexpr DWORD kMaxTextBytes = 512;

class UserRegistryStore : public SettingsStore {
  public:
    explicit UserRegistryStore(std::wstring keyPath) : keyPath(std::move(keyPath)) {}

    std::optional<std::wstring> Read(const std::wstring& name) override {
        wchar_t text[kMaxTextBytes / sizeof(wchar_t) + 1] = {};
        // The size is in bytes: 512 hold 255 characters and the null. A longer text makes the call
        // fail and reads as absent.
        DWORD size = kMaxTextBytes;
        // RRF_RT_REG_SZ: any other type is refused; the text comes back terminated.
        if (::RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                           text, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(text);
    }

    bool Write(const std::wstring& name, const std::wstring& value) override {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        // A REG_SZ size counts bytes with the ending null: "COM3" gives (4 + 1) * 2 = 10.
        const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        const LSTATUS status = ::RegSetValueExW(
            key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
        ::RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

  private:
    std::wstring keyPath;
};

}  // namespace

std::unique_ptr<SettingsStore> MakeUserRegistryStore(const std::wstring& keyPath) {
    return std::make_unique<UserRegistryStore>(keyPath);
}

// A text that is absent or unreadable becomes "", so a first run gives two empty texts.
RememberedConnection Recall(SettingsStore& store) {
    return {store.Read(kPortValue).value_or(L""), store.Read(kBaudValue).value_or(L"")};
}

// Both results are dropped: the two writes are independent, and a failed one does not keep the
// other from being tried.
void Remember(SettingsStore& store, const RememberedConnection& connection) {
    store.Write(kPortValue, connection.port);
    store.Write(kBaudValue, connection.baud);
}
