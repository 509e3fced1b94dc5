// Which language of the module's resources the window layer loads. The dialog templates
// and the string table exist once per language; left to itself, Windows picks one by
// the thread's UI language and Wine by the thread locale, so the layer asks for the
// chosen language explicitly (FindResourceExW), which both honour alike.
//
// Set once at start, before the first window; read from any thread (a worker's log line
// may load a string).
#pragma once

#include <windows.h>

// The language resources are taken in until SetResourceLanguage is called: Chinese
// (Simplified), the console's default.
constexpr LANGID kDefaultResourceLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

void SetResourceLanguage(LANGID language);
LANGID ResourceLanguage();

// The resource in the chosen language; where the module lacks that language, in the
// default one; failing that, in whichever language the module has it. nullptr when
// there is none.
HRSRC FindResourceInLanguage(HMODULE module, LPCWSTR type, LPCWSTR name);

// Dialog template id of module in the chosen language, or nullptr when there is none.
// The memory belongs to the module's image.
const DLGTEMPLATE* LoadDialogTemplate(HMODULE module, UINT id);
