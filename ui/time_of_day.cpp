/*
 * Formats a time of day with a separator of the caller's choice; the overload without a time reads
 * the local clock and passes it to the other.
 */
#include "ui/time_of_day.h"

#include <cwchar>

std::wstring FormatTimeOfDay(const std::wstring& separator) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return FormatTimeOfDay(now, separator);
}

std::wstring FormatTimeOfDay(const SYSTEMTIME& time, const std::wstring& separator) {
    // The last %ls takes an empty string: nothing follows the seconds.
    std::wstring text(32 + 3 * separator.size(), L'\0');
    // The separator is written twice, so the buffer's 32 extra characters are left for the digits
    // and the terminating NUL.
    const int length =
        std::swprintf(text.data(), text.size(), L"%02d%ls%02d%ls%02d%ls", time.wHour,
                      separator.c_str(), time.wMinute, separator.c_str(), time.wSecond, L"");
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}
