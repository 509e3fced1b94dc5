/*
 * Turns a Windows error code into one line of UTF-8 text. FileCallFailure fetches the system's
 * message, trims it and joins it to the path and the call's name, with Utf8FromWide converting
 * both UTF-16 parts.
 */
#include "records/file_failure_win32.h"

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted and out gets exactly the converted bytes.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    }
    return out;
}

std::string FileCallFailure(const std::string& what, const std::filesystem::path& path,
                            DWORD error) {
    wchar_t* message = nullptr;
    // The system allocates the buffer and stores its address in message, hence the cast and the
    // LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : L"";
    ::LocalFree(message);
    // System messages end in a line break, which would split the result before "(error 5)".
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return Utf8FromWide(path.wstring()) + ": " + what + " failed: " + Utf8FromWide(text) +
           " (error " + std::to_string(error) + ")";
}
