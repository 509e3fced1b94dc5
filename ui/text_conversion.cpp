/*
 * Converts between a code page and UTF-16 with the Win32 conversion calls. Both directions pass a
 * length of -1, so the input is read up to its first NUL and the counts returned include the
 * terminating one, which is taken off again.
 */
#include "ui/text_conversion.h"

#include <vector>

std::wstring WidenText(const std::string& text, UINT codePage) {
    // Short texts fit a fixed buffer; longer ones are measured first. Both calls
    // include the terminating NUL.
    wchar_t shortBuffer[128];
    int converted = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, shortBuffer, 128);
    // An empty text converts to 1 character, the NUL, and so gives an empty result. Up to 127
    // characters fit here beside it.
    if (converted > 0) {
        return std::wstring(shortBuffer, static_cast<std::size_t>(converted - 1));
    }
    // A failure other than a too small buffer would not be cured by measuring, so it ends here.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    const int needed = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(needed));
    converted = ::MultiByteToWideChar(codePage, 0, text.c_str(), -1, buffer.data(), needed);
    if (converted <= 0) {
        return {};
    }
    return std::wstring(buffer.data(), static_cast<std::size_t>(converted - 1));
}

std::string NarrowText(const std::wstring& text, UINT codePage) {
    const int needed =
        ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed and 1 that there is just the terminating NUL; both give an
    // empty text.
    if (needed <= 1) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, narrow.data(), needed, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(needed - 1));
    return narrow;
}
