/*
 * Parses the operator's language word, resolves it to one Language and holds the selection for the
 * whole process. The expected order is ParseLanguageChoice, ResolveLanguage, then SelectLanguage
 * before anything asks SelectedLanguage.
 */
#include "channels/language.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

namespace {

// Written once at start, before any reader runs; atomic so that a late reader on a
// worker thread still reads a whole value.
std::atomic<Language> selectedLanguage{Language::Chinese};

}  // namespace

std::optional<LanguageChoice> ParseLanguageChoice(std::string_view word) {
    std::string lower(word);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "zh") {
        return LanguageChoice::Chinese;
    }
    if (lower == "en") {
        return LanguageChoice::English;
    }
    if (lower == "auto") {
        return LanguageChoice::Auto;
    }
    return std::nullopt;
}

Language ResolveLanguage(LanguageChoice choice, Language displayLanguage) {
    switch (choice) {
        case LanguageChoice::English:
            return Language::English;
        case LanguageChoice::Auto:
            return displayLanguage;
        case LanguageChoice::Chinese:
            // Leaves the switch for the shared return, which also covers a value outside the
            // enumerators.
            break;
    }
    return Language::Chinese;
}

std::string_view LanguageWord(Language language) {
    return language == Language::English ? "en" : "zh";
}

void SelectLanguage(Language language) {
    // Relaxed order is enough: no other data is published through this value.
    selectedLanguage.store(language, std::memory_order_relaxed);
}

Language SelectedLanguage() {
    return selectedLanguage.load(std::memory_order_relaxed);
}
