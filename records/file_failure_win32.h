// Texts of failed Windows file calls, for the record writer and the report's reader:
// the path, the call and the system's own message, in UTF-8.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

// text from UTF-16 to UTF-8; empty when it cannot be converted.
std::string Utf8FromWide(const std::wstring& text);

// "<path>: <what> failed: <system message> (error <n>)".
std::string FileCallFailure(const std::string& what, const std::filesystem::path& path,
                            DWORD error);
