// The console's choice of language: the command line, the per-user setting and the
// display language, and reading the setting from the registry.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/console_language.h"
#include "ui/user_settings.h"

TEST(ConsoleLanguage, CommandLineFirstThenSettingThenChinese) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::wstring> setting;
        Language display;
        Language expected;
    };
    const Case cases[] = {
        {"nothing chosen", {}, std::nullopt, Language::English, Language::Chinese},
        {"/lang en", {"/lang", "en"}, std::nullopt, Language::Chinese, Language::English},
        {"/lang:en", {"/lang:en"}, std::nullopt, Language::Chinese, Language::English},
        {"--lang en", {"--lang", "en"}, std::nullopt, Language::Chinese, Language::English},
        {"--lang=en", {"--lang=en"}, std::nullopt, Language::Chinese, Language::English},
        {"/lang EN", {"/lang", "EN"}, std::nullopt, Language::Chinese, Language::English},
        {"/lang zh over setting en", {"/lang", "zh"}, L"en", Language::English, Language::Chinese},
        {"/lang auto, English display",
         {"/lang", "auto"},
         L"zh",
         Language::English,
         Language::English},
        {"/lang auto, Chinese display",
         {"/lang", "auto"},
         L"en",
         Language::Chinese,
         Language::Chinese},
        {"setting en", {}, L"en", Language::Chinese, Language::English},
        {"setting auto", {}, L"auto", Language::English, Language::English},
        {"setting unknown", {}, L"fr", Language::English, Language::Chinese},
        {"setting empty", {}, L"", Language::English, Language::Chinese},
        {"unknown word falls to the setting",
         {"/lang", "english"},
         L"en",
         Language::Chinese,
         Language::English},
        {"switch without a word", {"/lang"}, L"en", Language::Chinese, Language::English},
        {"other arguments pass",
         {"/restart", "COM3", "/lang", "en"},
         std::nullopt,
         Language::Chinese,
         Language::English},
        {"last switch counts",
         {"/lang", "zh", "/lang", "en"},
         std::nullopt,
         Language::Chinese,
         Language::English},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseLanguage(c.arguments, c.setting, c.display), c.expected) << c.name;
    }
}

// A key of this test's own under HKEY_CURRENT_USER, removed afterwards.
TEST(UserSettings, ReadsTextValuesOnly) {
    const std::wstring key = L"Software\\Orvalen\\Orvalen Terminal Test";
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    const UserSettings settings(key);
    EXPECT_EQ(settings.ReadText(L"Language"), std::nullopt) << "no key";

    const std::wstring english = L"en";
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Language", REG_SZ, english.c_str(),
                          static_cast<DWORD>((english.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    const DWORD number = 1;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Number", REG_DWORD, &number,
                                sizeof(number)),
              ERROR_SUCCESS);

    EXPECT_EQ(settings.ReadText(L"Language"), std::optional<std::wstring>(L"en"));
    EXPECT_EQ(settings.ReadText(L"Number"), std::nullopt) << "not text";
    EXPECT_EQ(settings.ReadText(L"Missing"), std::nullopt);
    EXPECT_EQ(ChooseLanguage({}, settings.ReadText(kLanguageSettingName), Language::Chinese),
              Language::English);
    EXPECT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
}
