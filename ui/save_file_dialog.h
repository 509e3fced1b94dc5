// The standard save dialog, asking where a file goes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

// The name the operator chose, nothing when cancelled. defaultName is offered in the
// dialog's folder of last use; filterName describes extension (for example
// "HTML page (*.html)" and L"html"), which a name without one gets. An existing file
// is replaced only after the dialog's own question.
std::optional<std::filesystem::path> AskSaveFileName(HWND owner, const std::wstring& defaultName,
                                                     const std::wstring& filterName,
                                                     const std::wstring& extension);
