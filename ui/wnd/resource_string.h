// Texts of the module's string table, in the language the window layer uses
// (ui/wnd/resource_language.h).
#pragma once

#include <windows.h>

#include <array>
#include <string>

// The text of string id, empty when there is none. A text that the chosen language
// lacks comes from the default language.
std::wstring LoadResourceString(UINT id);

// The 16 texts of string block blockId (string ids (blockId - 1) * 16 to that + 15) of
// module in exactly language; empty texts where the block has none, all empty when the
// module has no such block in that language.
std::array<std::wstring, 16> LoadStringBlock(HMODULE module, UINT blockId, LANGID language);
// The text of string id with its first "%s" replaced by argument.
std::wstring FormatResourceString(UINT id, const std::wstring& argument);
