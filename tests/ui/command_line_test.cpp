// The console's command line: the records folder, and the arguments that give it back
// to a restarted console.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/command_line.h"
#include "ui/console_statistics.h"
#include "window_fixture.h"

namespace {

TEST(ConsoleCommandLine, RecordsFolderIsReadInEitherFormAndOtherWordsAreIgnored) {
    const struct {
        const wchar_t* line;
        const wchar_t* folder;  // empty: the default
    } cases[] = {
        {L"\"C:\\Orvalen Terminal\\Orvalen Terminal.exe\"", L""},
        {L"x.exe --records \"D:\\Line 3\\records\"", L"D:\\Line 3\\records"},
        {L"x.exe --records=\\\\server\\share\\line3", L"\\\\server\\share\\line3"},
        {L"x.exe /q --records D:\\a --unknown", L"D:\\a"},
        {L"x.exe --records", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        // Compared as text, so the folder has to come back spelled exactly as it was typed,
        // backslashes included.
        EXPECT_EQ(ParseConsoleCommandLine(c.line).recordsFolder.wstring(), c.folder);
    }
}

// Each folder is hard to quote in its own way: one holds a space, one ends in a backslash, one
// starts with two. In a quoted word a backslash before the closing quote turns that quote into
// text, so "D:\trailing\" written without doubling the last backslash would not read back as
// D:\trailing\.
TEST(ConsoleCommandLine, RestartArgumentsReadBackAsTheSameFolder) {
    for (const wchar_t* folder : {L"D:\\Line 3\\records", L"D:\\trailing\\", L"\\\\server\\s"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(folder)));
        ConsoleOptions options;
        options.recordsFolder = folder;
        const std::wstring line = L"x.exe " + RestartArguments(options);
        EXPECT_EQ(ParseConsoleCommandLine(line).recordsFolder.wstring(), folder);
    }
    // Options left at their defaults must add nothing, or a plainly started console would restart
    // with arguments nobody gave.
    EXPECT_EQ(RestartArguments(ConsoleOptions{}), L"");
}

// The alert's threshold: the command line wins over the per-user value, which wins
// over the default; a word that is not a number from 0 to 1000 counts as not given.
TEST(ConsoleCommandLine, FailAlertFromTheCommandLineElseThePerUserValueElseThree) {
    // Zero is a real setting: --fail-alert=0 beats a stored 7, so the choice has to test whether a
    // value is present, not whether it is nonzero. A stored value is held to the same strictness:
    // " 5" with its leading space falls through to 3. When the option is repeated, the last one
    // counts, so 2 then 6 gives 6.
    const struct {
        const wchar_t* line;
        const wchar_t* stored;  // nullptr: no per-user value
        // What the command line alone yields, before any fallback: "-2" leaves this empty although
        // the threshold then comes out as the stored 4.
        std::optional<int> option;
        int threshold;
    } cases[] = {
        {L"x.exe", nullptr, std::nullopt, 3},
        {L"x.exe --fail-alert 5", nullptr, 5, 5},
        {L"x.exe --fail-alert=0", L"7", 0, 0},
        {L"x.exe", L"7", std::nullopt, 7},
        {L"x.exe", L"0", std::nullopt, 0},
        {L"x.exe --fail-alert -2", L"4", std::nullopt, 4},
        {L"x.exe --fail-alert 1001", nullptr, std::nullopt, 3},
        {L"x.exe --fail-alert three", L"x", std::nullopt, 3},
        {L"x.exe --fail-alert", L" 5", std::nullopt, 3},
        {L"x.exe --fail-alert 2 --fail-alert 6", nullptr, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        const ConsoleOptions options = ParseConsoleCommandLine(c.line);
        EXPECT_EQ(options.failAlert, c.option);
        MemorySettingsStore store;
        // A null row leaves the name out of the store altogether, which differs from storing an
        // empty text.
        if (c.stored != nullptr) {
            store.values[L"FailAlert"] = c.stored;
        }
        EXPECT_EQ(FailAlertThreshold(options.failAlert, store), c.threshold);
    }
    ConsoleOptions options;
    options.failAlert = 4;
    // An empty optional never equals a number, so this also fails if the option gets lost on the
    // way.
    EXPECT_EQ(ParseConsoleCommandLine(L"x.exe " + RestartArguments(options)).failAlert, 4);
}

// The sockets' life: the command line wins over the per-user value SocketLife, which
// wins over 0 (not counted); a word that is not a number from 0 to 10^9 counts as not
// given, and the life is given back to a restarted console.
TEST(ConsoleCommandLine, SocketLifeFromTheCommandLineElseThePerUserValueElseNotCounted) {
    // The upper limit is inclusive: 1000000000 is taken, while 1000000001 is dropped and the
    // stored 7 steps in. Text that merely begins with digits is refused whole, so "1e4" does not
    // become 1 nor "12,000" become 12. The stored 99999999999 would fit 64 bits but exceeds the
    // limit, which gives 0.
    const struct {
        const wchar_t* line;
        const wchar_t* stored;  // nullptr: no per-user value
        std::optional<std::uint64_t> option;
        std::uint64_t life;
    } cases[] = {
        {L"x.exe", nullptr, std::nullopt, 0},
        {L"x.exe", L"10000", std::nullopt, 10000},
        {L"x.exe --socket-life 500", L"10000", 500, 500},
        {L"x.exe --socket-life=0", L"10000", 0, 0},
        {L"x.exe --socket-life 1000000000", nullptr, 1000000000, 1000000000},
        {L"x.exe --socket-life 1000000001", L"7", std::nullopt, 7},
        {L"x.exe --socket-life -5", nullptr, std::nullopt, 0},
        {L"x.exe --socket-life 1e4", L"12,000", std::nullopt, 0},
        {L"x.exe --socket-life", L"99999999999", std::nullopt, 0},
        {L"x.exe --socket-life 3 --socket-life=4", nullptr, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        const ConsoleOptions options = ParseConsoleCommandLine(c.line);
        EXPECT_EQ(options.socketLife, c.option);
        MemorySettingsStore store;
        if (c.stored != nullptr) {
            store.values[L"SocketLife"] = c.stored;
        }
        EXPECT_EQ(SocketLife(options.socketLife, store), c.life);
    }
    ConsoleOptions options;
    options.socketLife = 25000;
    EXPECT_EQ(ParseConsoleCommandLine(L"x.exe " + RestartArguments(options)).socketLife, 25000u);
}

TEST(ConsoleCommandLine, StationIsReadInEitherFormAndGivenBackToARestart) {
    const struct {
        const wchar_t* line;
        const wchar_t* station;  // empty: none given
    } cases[] = {
        {L"x.exe", L""},
        {L"x.exe --station LINE-3", L"LINE-3"},
        {L"x.exe --station=\"Line 3 \\\"east\\\"\" --records D:\\a", L"Line 3 \"east\""},
        {L"x.exe --station 产线三 /lang en", L"产线三"},
        {L"x.exe --station", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        const ConsoleOptions options = ParseConsoleCommandLine(c.line);
        EXPECT_EQ(options.station, c.station);
        const ConsoleOptions again = ParseConsoleCommandLine(L"x.exe " + RestartArguments(options));
        EXPECT_EQ(again.station, options.station);
        // The neighbouring options are compared too, because a badly escaped station could swallow
        // the words after it. The rows with --records and /lang give these checks something to
        // lose.
        EXPECT_EQ(again.recordsFolder, options.recordsFolder);
        EXPECT_EQ(again.language, options.language);
    }
}

TEST(ConsoleCommandLine, LineFolderIsReadAsGivenAndGivenBackToARestart) {
    const struct {
        const wchar_t* line;
        const wchar_t* folder;  // empty: none given
    } cases[] = {
        {L"x.exe --line-folder L:\\", L"L:\\"},
        {L"x.exe --line-folder=\"\\\\server\\line 3\" --station LINE-3", L"\\\\server\\line 3"},
        {L"x.exe --records D:\\a --line-folder \\\\srv\\s\\线体", L"\\\\srv\\s\\线体"},
        {L"x.exe --line-folder", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.line)));
        const ConsoleOptions options = ParseConsoleCommandLine(c.line);
        EXPECT_EQ(options.lineFolder, c.folder);
        const ConsoleOptions again = ParseConsoleCommandLine(L"x.exe " + RestartArguments(options));
        EXPECT_EQ(again.lineFolder, options.lineFolder);
    }
}

}  // namespace

namespace {

// The job options: any of them gives the job (exactly the fields given); one bad value
// refuses the whole job and names the option with its problem.
TEST(ConsoleCommandLine, JobOptionsGiveTheJobOrTheirRefusals) {
    // One character over the limit of 64 named in the refusal.
    const std::wstring long65(65, L'x');
    const struct {
        // Owns its text, unlike the pointers in the tables above, because one row is built by
        // concatenation and a pointer into that temporary would dangle.
        std::wstring line;
        // Empty both when no job was asked for and when one was refused; the refusals tell the two
        // apart.
        std::optional<ProductionJob> job;
        // Option and problem, compared in order. That order does not follow the command line:
        // --operator is expected before --quantity although the row gives --quantity first. A bare
        // --lot at the end counts as not given and adds no refusal, and --quantity= leaves the
        // quantity unset.
        std::vector<std::pair<std::string, std::string>> refusals;
    } cases[] = {
        {L"x.exe", std::nullopt, {}},
        {L"x.exe --lot L123 --product=\"STM32 A\" --operator 王伟 --quantity 5000",
         ProductionJob{"L123", "STM32 A", "王伟", 5000},
         {}},
        {L"x.exe --lot=L9", ProductionJob{"L9", "", "", std::nullopt}, {}},
        {L"x.exe --operator O --quantity=", ProductionJob{"", "", "O", std::nullopt}, {}},
        {L"x.exe --lot \"a,\\\"b\\\"\"", ProductionJob{"a,\"b\"", "", "", std::nullopt}, {}},
        {L"x.exe --lot \"L1\nL2\" --operator O",
         std::nullopt,
         {{"--lot", "contains a control character"}}},
        {L"x.exe --lot L1 --product " + long65,
         std::nullopt,
         {{"--product", "longer than 64 characters"}}},
        {L"x.exe --lot L1 --quantity 5,000 --operator=\"\tO\"",
         std::nullopt,
         {{"--operator", "contains a control character"},
          {"--quantity", "not a whole number from 1"}}},
        {L"x.exe --quantity 0", std::nullopt, {{"--quantity", "not a whole number from 1"}}},
        {L"x.exe --lot", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.line));
        const ConsoleOptions options = ParseConsoleCommandLine(c.line);
        // Must be an ASSERT: the fields below are read through options.job, which is undefined
        // when it is empty.
        ASSERT_EQ(options.job.has_value(), c.job.has_value());
        if (c.job) {
            EXPECT_EQ(options.job->lot, c.job->lot);
            EXPECT_EQ(options.job->product, c.job->product);
            EXPECT_EQ(options.job->operatorName, c.job->operatorName);
            EXPECT_EQ(options.job->quantity, c.job->quantity);
        }
        EXPECT_EQ(options.jobRefusals, c.refusals);
        EXPECT_EQ(RestartArguments(options).find(L"--lot"), std::wstring::npos)
            << "a restart finds the job remembered";
    }
}

}  // namespace
