#include "ui/console_language.h"

#include <CLI/CLI.hpp>

#include "ui/text_conversion.h"
#include "ui/wnd/resource_language.h"

namespace {

// The word given with /lang, when the command line has one. Other arguments are none of
// the console's business (and so are command lines that CLI11 cannot read).
std::optional<std::string> LanguageArgument(const std::vector<std::string>& arguments) {
    CLI::App app;
    app.allow_windows_style_options();
    app.allow_extras();
    std::string word;
    CLI::Option* option = app.add_option("--lang", word)->take_last();
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // CLI11's order
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError&) {
        return std::nullopt;
    }
    if (option->count() == 0) {
        return std::nullopt;
    }
    return word;
}

}  // namespace

Language ChooseLanguage(const std::vector<std::string>& arguments,
                        const std::optional<std::wstring>& setting, Language displayLanguage) {
    std::optional<LanguageChoice> choice;
    if (const std::optional<std::string> word = LanguageArgument(arguments)) {
        choice = ParseLanguageChoice(*word);
    }
    if (!choice && setting) {
        choice = ParseLanguageChoice(NarrowText(*setting, CP_UTF8));
    }
    return ResolveLanguage(choice.value_or(LanguageChoice::Chinese), displayLanguage);
}

LANGID ResourceLanguageOf(Language language) {
    return language == Language::English ? MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)
                                         : MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
}

void UseLanguage(Language language) {
    SelectLanguage(language);
    SetResourceLanguage(ResourceLanguageOf(language));
}
