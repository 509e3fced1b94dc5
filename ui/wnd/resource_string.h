// Texts of the module's string table.
#pragma once

#include <windows.h>

#include <string>

// The text of string id, empty when there is none.
std::wstring LoadResourceString(UINT id);
