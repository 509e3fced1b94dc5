// The console's choice of language: the command line, the per-user setting and the
// display language, and reading the setting from the registry.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ui/command_line.h"
#include "ui/console_language.h"
#include "ui/settings_store.h"

// Each row goes through the real parser and then ChooseLanguage. A usable option wins, then a
// usable setting, then Chinese; auto at either step takes the display language. For "/lang auto"
// with the setting zh and an English display, the option decides and the result is English.
TEST(ConsoleLanguage, CommandLineFirstThenSettingThenChinese) {
    struct Case {
        const wchar_t* commandLine;  // after the program's name
        std::optional<std::wstring> setting;
        // In every row without auto this differs from expected, so a result wrongly taken from the
        // display fails.
        Language display;
        Language expected;
    };
    // An option that names no known language, such as "/lang english" or a bare "/lang", falls
    // through to the setting. When the option is repeated, the last one counts.
    const Case cases[] = {
        {L"", std::nullopt, Language::English, Language::Chinese},
        {L"/lang en", std::nullopt, Language::Chinese, Language::English},
        {L"/lang:en", std::nullopt, Language::Chinese, Language::English},
        {L"--lang en", std::nullopt, Language::Chinese, Language::English},
        {L"--lang=en", std::nullopt, Language::Chinese, Language::English},
        {L"/lang EN", std::nullopt, Language::Chinese, Language::English},
        {L"/lang zh", L"en", Language::English, Language::Chinese},
        {L"/lang auto", L"zh", Language::English, Language::English},
        {L"/lang auto", L"en", Language::Chinese, Language::Chinese},
        {L"", L"en", Language::Chinese, Language::English},
        {L"", L"auto", Language::English, Language::English},
        {L"", L"fr", Language::English, Language::Chinese},
        {L"", L"", Language::English, Language::Chinese},
        {L"/lang english", L"en", Language::Chinese, Language::English},
        {L"/lang", L"en", Language::Chinese, Language::English},
        {L"--records \"C:\\rec\" /lang en", std::nullopt, Language::Chinese, Language::English},
        {L"/lang zh /lang en", std::nullopt, Language::Chinese, Language::English},
    };
    for (const Case& c : cases) {
        // The program's name contains a space, so it is quoted to stay one argument.
        const ConsoleOptions options =
            ParseConsoleCommandLine(L"\"Orvalen Terminal.exe\" " + std::wstring(c.commandLine));
        EXPECT_EQ(ChooseLanguage(options.language, c.setting, c.display), c.expected)
            << ::testing::PrintToString(std::wstring(c.commandLine)) << ", setting "
            << ::testing::PrintToString(c.setting.value_or(L"(none)"));
    }
}

// A restarted console gets its records folder and its language back.
TEST(ConsoleLanguage, RestartArgumentsKeepTheLanguage) {
    ConsoleOptions options;
    options.language = L"en";
    EXPECT_EQ(RestartArguments(options), L"/lang en");
    options.recordsFolder = L"C:\\records\\";
    // RestartArguments gives no program name, so one is put in front. The folder ends in a
    // backslash, which would escape a closing quote placed right after it; the round trip covers
    // that.
    const ConsoleOptions again = ParseConsoleCommandLine(L"x.exe " + RestartArguments(options));
    EXPECT_EQ(again.language, L"en");
    EXPECT_EQ(again.recordsFolder, options.recordsFolder);
}

// The setting as the console reads it: a key of this test's own under HKEY_CURRENT_USER,
// removed afterwards.
TEST(ConsoleLanguage, TheLanguageSettingInTheRegistry) {
    // The delete below clears what a stopped run may have left, so that the first read finds no
    // setting. Its result is not checked, because the key is normally absent.
    const std::wstring key = L"Software\\Orvalen\\Orvalen Terminal Language Test";
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    const std::unique_ptr<SettingsStore> store = MakeUserRegistryStore(key);
    EXPECT_EQ(ChooseLanguage(L"", store->Read(kLanguageSettingName), Language::English),
              Language::Chinese)
        << "no setting";
    ASSERT_TRUE(store->Write(kLanguageSettingName, L"en"));
    EXPECT_EQ(ChooseLanguage(L"", store->Read(kLanguageSettingName), Language::Chinese),
              Language::English);
    ASSERT_TRUE(store->Write(kLanguageSettingName, L"auto"));
    EXPECT_EQ(ChooseLanguage(L"", store->Read(kLanguageSettingName), Language::Chinese),
              Language::Chinese);
    // The setting is still auto from the write above, so the unusable "fr" leads to the display's
    // English and not to the Chinese default.
    EXPECT_EQ(ChooseLanguage(L"fr", store->Read(kLanguageSettingName), Language::English),
              Language::English);
    // Success also shows that the store really wrote under this key.
    EXPECT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
}
