/*
 * Picks the language from the operator's words and applies it to the job lines and the window
 * resources together, so that the two do not differ.
 */
#include "ui/console_language.h"

#include "ui/text_conversion.h"
#include "ui/wnd/resource_language.h"

Language ChooseLanguage(const std::wstring& commandLineWord,
                        const std::optional<std::wstring>& setting, Language displayLanguage) {
    std::optional<LanguageChoice> choice =
        ParseLanguageChoice(NarrowText(commandLineWord, CP_UTF8));
    if (!choice && setting) {
        choice = ParseLanguageChoice(NarrowText(*setting, CP_UTF8));
    }
    return ResolveLanguage(choice.value_or(LanguageChoice::Chinese), displayLanguage);
}

// Whatever is not English maps to Simplified Chinese, so a further Language needs its own case
// here.
LANGID ResourceLanguageOf(Language language) {
    return language == Language::English ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
                                         : MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

void UseLanguage(Language language) {
    SelectLanguage(language);
    SetResourceLanguage(ResourceLanguageOf(language));
}
