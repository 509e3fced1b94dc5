/*
 * Reads one text value of the user's registry key in two calls, the first for its size and the
 * second for its content. A value that exists but is empty gives an empty text, not nullopt.
 */
#include "ui/user_settings.h"

#include <windows.h>

std::optional<std::wstring> UserSettings::ReadText(const wchar_t* name) const {
    constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name, kFlags, nullptr, nullptr,
                       &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size includes the terminating null, which RegGetValueW guarantees.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    // A reported size of 10 bytes makes a text of 6 characters and offers 12 bytes to the second
    // call; a value that has outgrown this in between gives nullopt.
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, keyPath.c_str(), name, kFlags, nullptr, text.data(),
                       &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}
