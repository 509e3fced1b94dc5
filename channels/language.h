// The language of the texts that operators read: the window's texts, the log lines and
// the runner's human output. Machine output (JSON, the production record) never depends
// on it. Chinese is the default.
//
// The program selects one language at start, before its first window or job, with
// SelectLanguage; every text table (channels/job_lines.cpp, the window's resources) then
// follows SelectedLanguage. Reading it is safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Language : std::uint8_t { Chinese, English };
constexpr int kLanguageCount = 2;

// What the operator asked for: one language, or the language of the system's display.
enum class LanguageChoice : std::uint8_t { Chinese, English, Auto };

// "zh", "en" or "auto" in any letter case; nothing for any other word.
std::optional<LanguageChoice> ParseLanguageChoice(std::string_view word);
// The language a choice stands for; Auto takes displayLanguage.
Language ResolveLanguage(LanguageChoice choice, Language displayLanguage);
// "zh" or "en".
std::string_view LanguageWord(Language language);

void SelectLanguage(Language language);
Language SelectedLanguage();
