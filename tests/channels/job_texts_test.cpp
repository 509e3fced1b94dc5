// The production job's texts: numbers with thousands separators, the quantity as typed,
// the title's part and the pane's lines in each language.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "channels/job_texts.h"
#include "channels/language.h"
#include "language_scope.h"

namespace {

// Tables of inputs and exact expected wording check the number, job, lot and socket texts. The
// selected language is state shared by the whole process, and the text functions read it when they
// are called. Cases that depend on it therefore either build their text under the default Chinese
// or hold a function that runs once a LanguageScope has selected the case's language. The scope's
// destructor selects Chinese again, so later cases and tests start from the default. The helper
// here builds a job from lot, product and operator, leaving the quantity unset unless one is
// passed.
ProductionJob Job(std::string lot, std::string product, std::string operatorName,
                  std::optional<std::uint64_t> quantity = std::nullopt) {
    return ProductionJob{std::move(lot), std::move(product), std::move(operatorName), quantity};
}

}  // namespace

// The values sit on both sides of a group boundary: 999 has no comma and 1000 gains one. The last
// value is the largest 64-bit unsigned number; its 20 digits leave a leading group of two, "18".
TEST(JobTexts, GroupedNumberPutsACommaBetweenGroupsOfThree) {
    const struct {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {3412, "3,412"},
        {100000, "100,000"},
        {1000000, "1,000,000"},
        {18446744073709551615ULL, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupedNumber(c.value), c.text) << c.value;
    }
}

TEST(JobTexts, QuantityIsAWholeNumberFromOne) {
    const struct {
        const char* text;
        // An empty optional means the text is refused. "0" and "000" expect this rather than a
        // quantity of zero, while "007" is accepted as 7.
        std::optional<std::uint64_t> quantity;
    } cases[] = {
        {"5000", 5000},
        {"1", 1},
        {"007", 7},
        {"999999999999999999", 999999999999999999ULL},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"5,000", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"1000000000000000000", std::nullopt},  // 19 digits
    };
    // Eighteen nines are the longest accepted input here. The 19-digit case is refused although
    // 1000000000000000000 would still fit in 64 bits, so the limit is tighter than the type's
    // range.
    for (const auto& c : cases) {
        // The quotes in the failure message make the blank in " 5" or "5 " visible, and show the
        // empty text as "".
        EXPECT_EQ(ParseJobQuantity(c.text), c.quantity) << "\"" << c.text << "\"";
    }
}

// An empty field drops out together with its label and separator, so lot and operator without a
// product are joined by a single dot. The quantity never enters the title: a job with only 5000
// set yields an empty one.
TEST(JobTexts, TitleNamesTheSetFieldsInOrder) {
    const struct {
        Language language;
        ProductionJob job;
        const char* title;
    } cases[] = {
        {Language::Chinese, Job("L123", "P", "O"), "批号 L123 · 产品 P · 操作员 O"},
        {Language::English, Job("L123", "P", "O"), "Lot L123 · Product P · Operator O"},
        {Language::Chinese, Job("L123", "", "王伟", 5000), "批号 L123 · 操作员 王伟"},
        {Language::English, Job("", "STM32-A", ""), "Product STM32-A"},
        {Language::Chinese, Job("", "", "", 5000), ""},
        {Language::English, ProductionJob{}, ""},
    };
    for (const auto& c : cases) {
        // The scope must exist before JobTitleText runs, and it ends with each iteration, so no
        // case inherits the language of the one before.
        LanguageScope scope(c.language);
        EXPECT_EQ(JobTitleText(c.job), c.title);
    }
}

TEST(JobTexts, PaneLinesInEachLanguage) {
    // Built in Chinese, the language selected by default.
    const struct {
        // Holds finished text, not a function: the calls run while the table is initialised,
        // before the English scope below exists. A language selected later cannot alter these
        // lines.
        std::string line;
        // Refusal reasons go in as English text and come out translated in the Chinese lines, for
        // example "longer than 64 characters". A reworded reason has to keep matching its
        // translation.
        const char* expected;
    } cases[] = {
        {JobChangedLine(Job("L123", "P", "O", 5000)),
         "作业已更改: 批号 L123 · 产品 P · 操作员 O · 数量 5,000"},
        {JobChangedLine(ProductionJob{}), "作业已清除"},
        {JobInUseLine(Job("L1", "", "O")), "当前作业: 批号 L1 · 操作员 O"},
        {JobRequiredLine(), "请先设置作业 (批号和操作员): 未启动任何通道"},
        {JobOptionRefusedLine("--lot", "longer than 64 characters"),
         "命令行 --lot 无效 (超过 64 个字符): 作业未更改"},
        {JobOptionRefusedLine("--quantity", kQuantityProblem),
         "命令行 --quantity 无效 (不是大于 0 的整数): 作业未更改"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.line, c.expected);
    }
    // Being a named object, the scope lasts to the end of the test, so the calls below produce
    // English. An unnamed temporary would restore Chinese at the end of its own statement.
    LanguageScope english(Language::English);
    EXPECT_EQ(JobChangedLine(Job("L123", "", "O", 1000000)),
              "Job changed: Lot L123 · Operator O · Quantity 1,000,000");
    EXPECT_EQ(JobChangedLine(ProductionJob{}), "Job cleared");
    EXPECT_EQ(JobInUseLine(Job("", "P", "")), "Job: Product P");
    EXPECT_EQ(JobRequiredLine(), "Set the job first (lot and operator): no channel was started");
    EXPECT_EQ(JobOptionRefusedLine("--operator", "contains a control character"),
              "Command line --operator refused (contains a control character): the job was not "
              "changed");
}

TEST(JobTexts, LotLinesInEachLanguage) {
    const struct {
        Language language;
        // A plain function pointer delays the call until the loop has selected the language. The
        // lambdas convert to it only because they capture nothing, so arguments must be written
        // inside them.
        std::string (*line)();
        // Yield is good divided by the third count: 3412 / 3525 is 0.9679, shown as 96.8 %, and 2
        // / 3 becomes 66.7 %. When that count is 0 the yield part is left out, so there is no
        // division by zero to show. Without a target only the good count appears. In
        // LotStatisticsText, true replaces the figures with the counting message, and an empty lot
        // gives empty text.
        const char* expected;
    } cases[] = {
        {Language::Chinese, [] { return LotProgressText(3412, 5000, 3525); },
         "良品 3,412 / 5,000 · 良率 96.8 %"},
        {Language::English, [] { return LotProgressText(3412, 5000, 3525); },
         "Good 3,412 of 5,000 · yield 96.8 %"},
        {Language::Chinese, [] { return LotProgressText(0, 5000, 0); }, "良品 0 / 5,000"},
        {Language::English, [] { return LotProgressText(2, 10, 3); },
         "Good 2 of 10 · yield 66.7 %"},
        {Language::Chinese, [] { return LotProgressText(3412, std::nullopt, 3525); },
         "良品 3,412 · 良率 96.8 %"},
        {Language::Chinese, [] { return LotStatisticsText("L123", false, 3412, 5000, 3525); },
         "批号 L123: 良品 3,412 / 5,000 · 良率 96.8 %"},
        {Language::English, [] { return LotStatisticsText("L123", false, 5, std::nullopt, 5); },
         "Lot L123: Good 5 · yield 100.0 %"},
        {Language::Chinese, [] { return LotStatisticsText("L123", true, 0, 5000, 0); },
         "批号 L123: 正在统计..."},
        {Language::English, [] { return LotStatisticsText("", false, 5, 10, 5); }, ""},
        {Language::Chinese, [] { return LotCompleteLine("L123", 5000, 5000); },
         "批号 L123 已完成: 良品 5,000 / 5,000"},
        {Language::English, [] { return LotCompleteLine("L123", 5000, 5000); },
         "Lot L123 complete: 5,000 of 5,000 good"},
        {Language::Chinese,
         [] {
             // The target less good and running parts leaves 5000 - 4990 - 4 = 6, which matches
             // the number of channels passed as the last argument.
             return LotCapLine("L123", LotRoom{5000, 4990, 4}, 6);
         },
         "批号 L123 还需 6 个良品 (良品 4,990 / 5,000, 运行中 4): 本次只启动 6 个通道"},
        {Language::English,
         [] {
             return LotCapLine("L123", LotRoom{5000, 4990, 4}, 6);
         },
         "Lot L123 needs 6 more good (good 4,990 of 5,000, 4 running): starting 6 channels "
         "only"},
        {Language::English,
         [] {
             // With 10 - 9 - 0 = 1 remaining, the English wording must switch to the singular
             // "channel".
             return LotCapLine("L1", LotRoom{10, 9, 0}, 1);
         },
         "Lot L1 needs 1 more good (good 9 of 10, 0 running): starting 1 channel only"},
        {Language::Chinese,
         [] {
             // Here 10 - 8 - 2 = 0: the parts still running would fill the lot if they all turn
             // out good, so the line reports that nothing was started.
             return LotCoveredLine("L1", LotRoom{10, 8, 2});
         },
         "批号 L1 的余量已由运行中的通道覆盖 (良品 8 / 10, 运行中 2): 未启动任何通道"},
        {Language::English,
         [] {
             return LotCoveredLine("L1", LotRoom{10, 8, 2});
         },
         "Lot L1: the running channels cover what remains (good 8 of 10, 2 running): no "
         "channel was started"},
        {Language::Chinese, [] { return LotCountingLine("L1"); },
         "正在统计批号 L1 的良品, 未启动任何通道, 请稍后再按"},
    };
    for (const auto& c : cases) {
        LanguageScope scope(c.language);
        EXPECT_EQ(c.line(), c.expected);
    }
}

// The socket lines the console's pane and the runner's stderr share: numbers grouped, the
// way to confirm a replacement filled in where the line is read.
TEST(JobTexts, SocketLinesInEachLanguage) {
    const struct {
        Language language;
        // SocketMenuConfirm() is called inside the lambdas too, so the instruction it returns is
        // in the same language as the line around it.
        std::string (*line)();
        // A use count above the limit is printed as it is, 10,001 of 10,000, not cut down to the
        // limit. Failure reasons such as "a.csv: locked" stay untranslated even in a Chinese line.
        const char* expected;
    } cases[] = {
        {Language::Chinese, [] { return SocketNearLifeLine(5, 9000, 10000); },
         "通道 5 烧录座已用 9,000 / 10,000 次"},
        {Language::English, [] { return SocketNearLifeLine(5, 9000, 10000); },
         "Channel 5's socket: 9,000 of 10,000 insertions"},
        {Language::Chinese, [] { return SocketAtLifeLine(6, 10000, 10000, SocketMenuConfirm()); },
         "通道 6 烧录座已达寿命 (10,000 / 10,000 次): 未启动; 请更换烧录座并用 通道菜单的 "
         "\"更换烧录座...\" 确认"},
        {Language::English, [] { return SocketAtLifeLine(6, 10001, 10000, SocketMenuConfirm()); },
         "Channel 6's socket is at its life (10,001 of 10,000 insertions): not started; replace "
         "it and confirm with the channel menu's \"Socket replaced...\""},
        {Language::English, [] { return SocketAtLifeLine(6, 10, 10, "--socket-replaced 6"); },
         "Channel 6's socket is at its life (10 of 10 insertions): not started; replace it and "
         "confirm with --socket-replaced 6"},
        {Language::Chinese, [] { return SocketReplacedLine(24, 1234567); },
         "通道 24 烧录座已更换 (更换前 1,234,567 次)"},
        {Language::English, [] { return SocketReplacedLine(1, 0); },
         "Channel 1's socket replaced (0 insertions before)"},
        {Language::English, [] { return SocketReplacementFailedLine(3, "disk full"); },
         "Channel 3's socket replacement was not recorded: disk full"},
        {Language::Chinese, [] { return SocketsCountingLine(); },
         "正在统计烧录座插拔次数, 未启动任何通道, 请稍后再按"},
        {Language::Chinese, [] { return SocketsNotCountedLine("a.csv: locked"); },
         "未能统计烧录座插拔次数: a.csv: locked"},
    };
    for (const auto& c : cases) {
        // Names the case by its expected text when a check fails, as several rows differ only in
        // language or numbers.
        SCOPED_TRACE(c.expected);
        LanguageScope scope(c.language);
        EXPECT_EQ(c.line(), c.expected);
    }
}
