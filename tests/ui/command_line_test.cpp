// The console's command line: the records folder, and the arguments that give it back
// to a restarted console.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/command_line.h"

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
        EXPECT_EQ(ParseConsoleCommandLine(c.line).recordsFolder.wstring(), c.folder);
    }
}

TEST(ConsoleCommandLine, RestartArgumentsReadBackAsTheSameFolder) {
    for (const wchar_t* folder : {L"D:\\Line 3\\records", L"D:\\trailing\\", L"\\\\server\\s"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(folder)));
        ConsoleOptions options;
        options.recordsFolder = folder;
        const std::wstring line = L"x.exe " + RestartArguments(options);
        EXPECT_EQ(ParseConsoleCommandLine(line).recordsFolder.wstring(), folder);
    }
    EXPECT_EQ(RestartArguments(ConsoleOptions{}), L"");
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
