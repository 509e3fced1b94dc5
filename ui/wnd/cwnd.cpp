/*
 * Reads a window's text into a buffer with room for the terminator, then trims it to the
 * characters copied.
 */
#include "ui/wnd/cwnd.h"

std::wstring CWnd::GetText() const {
    const int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}
