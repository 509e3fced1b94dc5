// The console's language: which one the operator chose, and putting it to use.
//
// The choice, first that applies:
//   1. the command line: /lang zh, /lang en or /lang auto (ui/command_line.h);
//   2. the per-user setting "Language" (the same words) under
//      HKEY_CURRENT_USER\Software\Orvalen\Orvalen Terminal (ui/settings_store.h);
//   3. Chinese.
// "auto" follows the display language of Windows (channels/display_language.h). A word
// that is none of these is passed over, as if it were not there.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "channels/language.h"

constexpr wchar_t kLanguageSettingName[] = L"Language";

// commandLineWord: the word of /lang (ui/command_line.h), empty when none; setting: the
// value of the "Language" setting, when there is one.
Language ChooseLanguage(const std::wstring& commandLineWord,
                        const std::optional<std::wstring>& setting, Language displayLanguage);

// The language of the resources that holds language's dialogs and texts.
LANGID ResourceLanguageOf(Language language);

// Selects language for the whole process: the job lines (channels/language.h) and the
// window's resources (ui/wnd/resource_language.h). Call before the first window opens.
void UseLanguage(Language language);
