// Narrow texts of the core (link reports, job lines) into the window layer's UTF-16.
#pragma once

#include <windows.h>

#include <string>

// text from codePage (CP_UTF8, CP_THREAD_ACP, ...) to UTF-16; empty when it cannot be
// converted. Texts of any length arrive whole.
std::wstring WidenText(const std::string& text, UINT codePage);

// text from UTF-16 to codePage; empty when it cannot be converted.
std::string NarrowText(const std::wstring& text, UINT codePage);
