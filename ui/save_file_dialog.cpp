/*
 * Asks through the system's save dialog where a file goes, and returns the chosen path or nothing.
 */
#include "ui/save_file_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

std::optional<std::filesystem::path> AskSaveFileName(HWND owner, const std::wstring& defaultName,
                                                     const std::wstring& filterName,
                                                     const std::wstring& extension) {
    // The filter: pairs of description and pattern, each ended by a null, then one more.
    std::wstring filter = filterName;
    // For "HTML page" and "html" the text becomes HTML page, null, *.html, null, null.
    filter.push_back(L'\0');
    filter += L"*." + extension;
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    // copy writes no null of its own: the zeroed buffer ends the name, and a default of 40000
    // characters is cut to 32767.
    std::vector<wchar_t> name(32768, L'\0');
    defaultName.copy(name.data(), std::min(defaultName.size(), name.size() - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags =
        OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Zero comes back for a failed dialog as well as for a cancelled one, so both give nothing.
    if (!::GetSaveFileNameW(&dialog)) {
        return std::nullopt;
    }
    return std::filesystem::path(name.data());
}
