// A Windows session ending (logoff, restart, shutdown) while jobs wait on a controller
// that never answers (COM25 of with-simulators): the end is asked about as the close
// is; No keeps the burns, and a session that ends anyway stops them and leaves every
// job's interrupted record on the disk. And the station name: in the records and the
// title bar.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "channels/channel_table.h"
#include "hang_guard.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "sim_window_fixture.h"

namespace {

using SessionEndTest = SimWindowTest;

constexpr auto kSessionEndBound = std::chrono::seconds(20);

// How long a session's end took (Windows gives 5 s): a figure for docs/reliability.md,
// printed and kept in the test's XML output, never asserted.
void ReportEndTime(const char* name, std::chrono::steady_clock::time_point started) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    std::printf("%s=%lld\n", name, static_cast<long long>(ms));
    ::testing::Test::RecordProperty(name, std::to_string(ms));
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST_F(SessionEndTest, AskedLikeTheCloseAndAnEndingSessionWritesEveryInterruptedRecord) {
    ConnectTo(L"COM25");
    com25.Mark();
    HWND window = dialog->GetSafeHwnd();
    Click(dialog->startAllButton);
    ASSERT_TRUE(PumpUntil([&] { return com25.RequestsSinceMark("LINK") >= 1; }))
        << "no job asked the controller anything";
    ASSERT_GT(dialog->Workers().Running(), 0);

    {
        MessageBoxAnswerer no(IDNO);
        EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE)
            << "No blocks the session's end";
        EXPECT_EQ(no.Answered(), 1);
    }
    ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // the end was cancelled
    EXPECT_GT(dialog->Workers().Running(), 0) << "the burns go on";
    EXPECT_TRUE(::IsWindow(window));

    {
        HangGuard bound("a session ending while jobs wait on a silent controller",
                        kSessionEndBound);
        MessageBoxAnswerer yes(IDYES);
        EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        EXPECT_EQ(yes.Answered(), 1);
        const auto started = std::chrono::steady_clock::now();
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        ReportEndTime("session_end_ms", started);
    }
    EXPECT_EQ(dialog->Workers().Running(), 0);

    // On the disk when WM_ENDSESSION returns: the process may be ended right after.
    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const std::string csv = ReadBytes(recordsFolder / "records" / (today + ".csv"));
    const CsvParse parse = ParseCsv(csv);
    EXPECT_EQ(parse.completeLength, csv.size());
    ASSERT_EQ(parse.rows.size(), std::size_t(kChannelCount) + 1) << "header and 24 records";
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        EXPECT_EQ(parse.rows[i][8], "interrupted") << "channel " << parse.rows[i][7];
    }
}

// The worst case for the records' share of a session's end: another writer holds the
// folder's lock through it. The end keeps its one deadline, and the rows it could not
// write are abandoned: the lock let go afterwards, none of them appears later.
TEST_F(SessionEndTest, ALockHeldThroughTheEndAbandonsTheRowsForGood) {
    ConnectTo(L"COM25");
    com25.Mark();
    HWND window = dialog->GetSafeHwnd();
    Click(dialog->startAllButton);
    ASSERT_TRUE(PumpUntil([&] { return com25.RequestsSinceMark("LINK") >= 1; }));
    const std::filesystem::path records = recordsFolder / "records";
    std::unique_ptr<RecordLock> held;
    ASSERT_EQ(PlatformRecordFiles()->Lock(records / "records.lock", std::chrono::seconds(5), held),
              "");
    {
        HangGuard bound("a session ending while the folder's lock is held", kSessionEndBound);
        MessageBoxAnswerer yes(IDYES);
        ::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        const auto started = std::chrono::steady_clock::now();
        ::SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        ReportEndTime("session_end_lock_held_ms", started);
    }
    held.reset();
    const std::filesystem::path csv =
        records / (DayName(ToLocalTime(std::chrono::system_clock::now())) + ".csv");
    const auto rows = [&] {
        const CsvParse parse = ParseCsv(ReadBytes(csv));
        return parse.rows.empty() ? std::size_t{0} : parse.rows.size() - 1;
    };
    EXPECT_EQ(rows(), 0u);
    // The writer's retries would have come many times over.
    ::Sleep(6000);
    EXPECT_EQ(rows(), 0u) << "a row abandoned at the end was written later";
}

TEST(StationName, GoesIntoTheTitleBarAndTheRecords) {
    COrvalenTerminalDlg dialog(nullptr, std::make_unique<MemorySettingsStore>());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("orvalen-ui-station-" + std::to_string(::GetCurrentProcessId()));
    dialog.records.SetFolder(folder);
    dialog.records.SetStation("产线3");
    ASSERT_TRUE(dialog.Create());
    wchar_t title[128] = {};
    ::GetWindowTextW(dialog.GetSafeHwnd(), title, 128);
    EXPECT_EQ(std::wstring(title), L"Orvalen Terminal - 产线3");
    JobResult result;
    result.channelIndex = 0;
    result.outcome = JobOutcome::Interrupted;
    result.started = result.ended = std::chrono::system_clock::now();
    dialog.records.JobEnded(result);
    ASSERT_TRUE(dialog.records.Flush(std::chrono::seconds(10)));
    const std::string csv =
        ReadBytes(folder / "records" / (DayName(ToLocalTime(result.ended)) + ".csv"));
    const CsvParse parse = ParseCsv(csv);
    ASSERT_EQ(parse.rows.size(), 2u);
    EXPECT_EQ(parse.rows[1][4], "产线3");
    ::DestroyWindow(dialog.GetSafeHwnd());
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
