// The job lines in each language, the language words and the display language of a
// POSIX system.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "channels/display_language.h"
#include "channels/job_lines.h"
#include "channels/language.h"
#include "language_scope.h"

namespace {}  // namespace

// Checks the wording of the channel job lines, how language words are parsed and resolved, and
// which language the locale variables lead to. Line functions take their language from a
// process-wide selection, so a table stores callables and the loop invokes them inside a
// LanguageScope, which goes back to Chinese afterwards. Parsing a word and resolving it are
// separate steps: the display language matters only once the word has become a choice. The locale
// test changes the real process environment and puts it back before it ends.
TEST(JobLines, EachLineInEachLanguage) {
    struct Case {
        Language language;
        // Stored as a callable so that the text is built after the loop selects the language; a
        // ready string would be built in Chinese for all rows.
        std::function<std::string()> line;
        std::string expected;
    };
    const Case cases[] = {
        {Language::Chinese, [] { return NotConnectedLine(); }, "串口没有链接...."},
        {Language::Chinese, [] { return ChannelCheckFailedLine(5, "cmdError:Is Busy Now"); },
         "(短线)通道 5 失败:cmdError:Is Busy Now"},
        {Language::Chinese, [] { return ChannelStartFailedLine(24, "Timeout..."); },
         "启动通道 24 失败:Timeout..."},
        {Language::Chinese, [] { return StatusFailedLine(12, "Timeout..."); },
         "通道 12 状态异常:Timeout..."},
        {Language::Chinese, [] { return BurnSucceededLine(7); }, "通道 7 烧录成功"},
        {Language::Chinese, [] { return BurnFailedLine(1); }, "通道 1 烧录失败"},
        {Language::Chinese, [] { return BurnInterruptedLine(9); }, "通道 9 烧录中断"},
        {Language::English, [] { return NotConnectedLine(); }, "Serial port not connected...."},
        {Language::English, [] { return ChannelCheckFailedLine(5, "cmdError:Is Busy Now"); },
         "Channel 5 check failed: cmdError:Is Busy Now"},
        {Language::English, [] { return ChannelStartFailedLine(24, "Timeout..."); },
         "Starting channel 24 failed: Timeout..."},
        {Language::English, [] { return StatusFailedLine(12, "Timeout..."); },
         "Channel 12 status error: Timeout..."},
        {Language::English, [] { return BurnSucceededLine(7); }, "Channel 7 programming succeeded"},
        {Language::English, [] { return BurnFailedLine(1); }, "Channel 1 programming failed"},
        {Language::English, [] { return BurnInterruptedLine(9); },
         "Channel 9 programming interrupted"},
        {Language::Chinese,
         [] {
             // Channel numbers are joined with a comma and a blank. Chinese uses the same wording
             // for one channel or several, whereas English needs "Channels ... are" here and
             // "Channel 5 is" for a single one.
             return ChannelsOffLine({5, 12});
         },
         "通道 5, 12 已停用"},
        {Language::English,
         [] {
             return ChannelsOffLine({5, 12});
         },
         "Channels 5, 12 are switched off"},
        {Language::English, [] { return ChannelsOffLine({5}); }, "Channel 5 is switched off"},
        {Language::Chinese, [] { return ChannelOnLine(5); }, "通道 5 已启用"},
        {Language::English, [] { return ChannelOnLine(5); }, "Channel 5 is switched on"},
        {Language::Chinese,
         [] {
             return RetryFailedLine({7, 9});
         },
         "重试失败通道 7, 9"},
        {Language::English,
         [] {
             // Two channels take the plural "channels"; the row with only channel 9 checks the
             // singular.
             return RetryFailedLine({7, 9});
         },
         "Retrying failed channels 7, 9"},
        {Language::English, [] { return RetryFailedLine({9}); }, "Retrying failed channel 9"},
        {Language::Chinese, [] { return NoFailedChannelsLine(); }, "没有要重试的失败通道, 未启动"},
        {Language::English, [] { return NoFailedChannelsLine(); },
         "No failed channels to retry: nothing started"},
    };
    for (const Case& c : cases) {
        // Must come before c.line(), which reads the selection at the moment it is called.
        LanguageScope scope(c.language);
        EXPECT_EQ(c.line(), c.expected) << "language " << LanguageWord(c.language);
    }
}

TEST(JobLines, AReasonIsCopiedAsItStandsEvenWithBraces) {
    LanguageScope scope(Language::English);
    // The reason contains text that looks like placeholders, plus an unclosed brace. Filling in
    // must not scan inserted text again: otherwise the "{n}" inside the reason would turn into 3.
    EXPECT_EQ(ChannelCheckFailedLine(3, "{n} {reason} {"),
              "Channel 3 check failed: {n} {reason} {");
    EXPECT_EQ(UnexpectedReplyReason(9), "Unexpected reply command 9");
}

// Deliberately opens no LanguageScope. After a scoped test in the same process it relies on that
// scope's destructor having selected Chinese.
TEST(JobLines, ChineseIsTheDefault) {
    EXPECT_EQ(SelectedLanguage(), Language::Chinese);
    EXPECT_EQ(BurnSucceededLine(2), "通道 2 烧录成功");
}

TEST(LanguageChoice, WordsAndWhatTheyResolveTo) {
    struct Case {
        const char* word;
        // Empty when the word is not recognised. Letter case is ignored, but the whole word must
        // match: "zh-CN", "english" and " en" with its leading blank are all refused.
        std::optional<LanguageChoice> choice;
        // This and the next field give the result for a Chinese and an English display. They
        // differ only for "auto"; an explicit choice overrides the display. Rows without a choice
        // fill them in but never use them.
        Language withChineseDisplay;
        Language withEnglishDisplay;
    };
    const Case cases[] = {
        {"zh", LanguageChoice::Chinese, Language::Chinese, Language::Chinese},
        {"ZH", LanguageChoice::Chinese, Language::Chinese, Language::Chinese},
        {"en", LanguageChoice::English, Language::English, Language::English},
        {"En", LanguageChoice::English, Language::English, Language::English},
        {"auto", LanguageChoice::Auto, Language::Chinese, Language::English},
        {"", std::nullopt, Language::Chinese, Language::Chinese},
        {"english", std::nullopt, Language::Chinese, Language::Chinese},
        {"zh-CN", std::nullopt, Language::Chinese, Language::Chinese},
        {" en", std::nullopt, Language::Chinese, Language::Chinese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("word \"") + c.word + "\"");
        const std::optional<LanguageChoice> choice = ParseLanguageChoice(c.word);
        EXPECT_EQ(choice, c.choice);
        // A refused word has nothing to resolve, and dereferencing an empty optional is undefined
        // behaviour.
        if (choice) {
            EXPECT_EQ(ResolveLanguage(*choice, Language::Chinese), c.withChineseDisplay);
            EXPECT_EQ(ResolveLanguage(*choice, Language::English), c.withEnglishDisplay);
        }
    }
}

TEST(DisplayLanguage, FollowsTheLocaleVariablesInTheCLibrarysOrder) {
    struct Case {
        // In these three fields a null pointer means the variable is unset, while "" means set but
        // empty. The row with two empty values expects both to be passed over, so that LANG
        // decides.
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG: with en_US in LC_MESSAGES and zh_CN in
    // LANG the result is English. Any zh locale in the table gives Chinese; German, "C" and no
    // variable at all give English.
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
        {nullptr, nullptr, "zh_TW.UTF-8", Language::Chinese},
        {nullptr, nullptr, "de_DE.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, "en_US.UTF-8", "zh_CN.UTF-8", Language::English},
        {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese},
        {"", "", "zh_CN.UTF-8", Language::Chinese},
        {nullptr, nullptr, "C", Language::English},
    };
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // An optional keeps an unset variable apart from an empty one, so the original state can be
    // restored exactly.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i]); value != nullptr) {
            // Copies the characters, because the pointer from getenv may become invalid once
            // setenv or unsetenv changes the variable.
            saved[i] = value;
        }
    }
    for (const Case& c : cases) {
        // Must list the values in the same order as names, since one index serves both arrays.
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        std::string trace;
        for (int i = 0; i < 3; ++i) {
            // Each case sets or removes all three variables, so nothing carries over from the
            // previous row.
            if (values[i] == nullptr) {
                ::unsetenv(names[i]);
            } else {
                ::setenv(names[i], values[i], 1);
                trace += std::string(names[i]) + "=" + values[i] + " ";
            }
        }
        EXPECT_EQ(DisplayLanguage(), c.expected) << trace;
    }
    // EXPECT_EQ lets the test continue after a mismatch, so the restoring still runs when a case
    // fails.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}
