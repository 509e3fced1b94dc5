// The statistics window, the socket-health alert and the day's counts under Wine:
// start-all against the simulated controller (COM26: channel 7's verdict is "failed",
// channel 9's check is refused, every other channel succeeds) until the alert, the
// table read back from its list view against the record file, a restart that keeps the
// figures and the mark; a day file written beforehand (a weak channel, another port's
// rows, a row that does not parse) shown in both languages with the chart's orange bar
// in the picture; a records folder that cannot be read.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "channels/language.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/record_line.h"
#include "sim_window_fixture.h"
#include "ui/console_language.h"
#include "ui/indicator_marks.h"
#include "ui/resource.h"
#include "ui/statistics_text.h"
#include "ui/text_conversion.h"
#include "ui/yield_chart.h"

namespace {

using StatisticsWindowTest = SimWindowTest;

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Today() {
    return DayName(ToLocalTime(std::chrono::system_clock::now()));
}

std::filesystem::path DayFile(const std::filesystem::path& folder) {
    return folder / "records" / (Today() + ".csv");
}

// Every cell of a list view, by row.
std::vector<std::vector<std::wstring>> Cells(const CListView& list, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    for (int item = 0; item < list.GetItemCount(); ++item) {
        std::vector<std::wstring> row;
        for (int column = 0; column < columns; ++column) {
            row.push_back(list.GetItemText(item, column));
        }
        rows.push_back(row);
    }
    return rows;
}

// What the test counts itself from the record file, per channel of one station and port.
struct Expected {
    long long attempts = 0;
    long long succeeded = 0;
    long long failed = 0;
    long long notConnected = 0;
    long long interrupted = 0;
};

std::map<int, Expected> CountRecord(const std::string& csv, const std::string& station,
                                    const std::string& port) {
    std::map<int, Expected> channels;
    const CsvParse parse = ParseCsv(csv);
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        const std::vector<std::string>& row = parse.rows[i];
        if (row.size() != static_cast<std::size_t>(kRecordFieldCount) || row[4] != station ||
            row[5] != port) {
            continue;
        }
        Expected& e = channels[std::stoi(row[7])];
        ++e.attempts;
        if (row[8] == "succeeded") {
            ++e.succeeded;
        } else if (row[8] == "not_connected") {
            ++e.notConnected;
        } else if (row[8] == "interrupted") {
            ++e.interrupted;
        } else {
            ++e.failed;
        }
    }
    return channels;
}

std::wstring Percent(long long part, long long whole) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%.1f",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// The table against the counts: attempts, outcomes and yield of each channel and in total.
void ExpectTableMatches(const std::vector<std::vector<std::wstring>>& table,
                        const std::map<int, Expected>& record) {
    ASSERT_EQ(table.size(), std::size_t(kChannelCount) + 1) << "a row per channel and the totals";
    Expected total;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const auto found = record.find(channel);
        const Expected e = found != record.end() ? found->second : Expected{};
        const std::vector<std::wstring>& row = table[static_cast<std::size_t>(channel - 1)];
        EXPECT_EQ(row[kColumnChannel], std::to_wstring(channel));
        EXPECT_EQ(row[kColumnAttempts], std::to_wstring(e.attempts));
        EXPECT_EQ(row[kColumnSucceeded], std::to_wstring(e.succeeded));
        EXPECT_EQ(row[kColumnFailed], std::to_wstring(e.failed));
        EXPECT_EQ(row[kColumnNotConnected], std::to_wstring(e.notConnected));
        EXPECT_EQ(row[kColumnInterrupted], std::to_wstring(e.interrupted));
        const long long counted = e.succeeded + e.failed;
        EXPECT_EQ(row[kColumnYield], counted > 0 ? Percent(e.succeeded, counted) : L"");
        total.attempts += e.attempts;
        total.succeeded += e.succeeded;
        total.failed += e.failed;
    }
    const std::vector<std::wstring>& totals = table.back();
    EXPECT_EQ(totals[kColumnAttempts], std::to_wstring(total.attempts));
    EXPECT_EQ(totals[kColumnSucceeded], std::to_wstring(total.succeeded));
    EXPECT_EQ(totals[kColumnFailed], std::to_wstring(total.failed));
    EXPECT_EQ(totals[kColumnYield], Percent(total.succeeded, total.succeeded + total.failed));
}

int CountContaining(const std::vector<PaneLine>& lines, const std::wstring& text) {
    int count = 0;
    for (const PaneLine& line : lines) {
        count += line.text.find(text) != std::wstring::npos ? 1 : 0;
    }
    return count;
}

// Pixels of exactly colour inside rect of a saved 24-bit picture; -1 when unreadable.
int CountPixels(const std::wstring& path, const RECT& rect, COLORREF colour) {
    HBITMAP picture = static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                        LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (picture == nullptr) {
        return -1;
    }
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, picture);
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) {
            count += ::GetPixel(dc, x, y) == colour ? 1 : 0;
        }
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(picture);
    return count;
}

// A control's rectangle in its top-level window's picture.
RECT RectInWindow(HWND window, HWND control) {
    RECT outer{};
    RECT r{};
    ::GetWindowRect(window, &outer);
    ::GetWindowRect(control, &r);
    ::OffsetRect(&r, -outer.left, -outer.top);
    return r;
}

// Puts window on top, lets it paint, and saves its picture.
bool SavePainted(HWND window, const std::wstring& path) {
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // let it paint
    const bool saved = SaveWindowPicture(window, path.c_str());
    ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return saved;
}

}  // namespace

TEST_F(StatisticsWindowTest, ThreeStartAllPressesAlertOnceTheTableMatchesTheRecordARestartKeepsIt) {
    ConnectTo(L"COM26");
    ASSERT_TRUE(PumpUntil([&] { return !dialog->statistics.Reading(); }));
    // F9 from a control of the main window opens the statistics window.
    ::PostMessageW(dialog->startAllButton.GetSafeHwnd(), WM_KEYDOWN, VK_F9, 0);
    ASSERT_TRUE(PumpUntil([&] { return dialog->statistics.Window() != nullptr; }));
    CStatisticsDlg& window = *dialog->statistics.Window();
    EXPECT_NE(::GetWindowLongPtrW(window.GetSafeHwnd(), GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(::GetAncestor(window.GetSafeHwnd(), GA_PARENT), ::GetDesktopWindow())
        << "a top-level window";

    const std::wstring alert7 = L"通道 7 连续 3 次失败, 请检查烧录座和芯片";
    const std::wstring alert9 = L"通道 9 连续 3 次失败, 请检查烧录座和芯片";
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        Click(dialog->startAllButton);
        ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
        // The window follows the jobs: the totals count this press.
        ASSERT_TRUE(PumpUntil([&] {
            return window.table.GetItemText(kChannelCount, kColumnAttempts) ==
                   std::to_wstring(press * kChannelCount);
        })) << "the totals show "
            << NarrowText(window.table.GetItemText(kChannelCount, kColumnAttempts), CP_UTF8);
        const std::vector<PaneLine> lines = LinesFrom(0);
        EXPECT_EQ(CountMessages(dialog->notes, lines, alert7, kOrange), press == 3 ? 1 : 0);
        EXPECT_EQ(CountMessages(dialog->notes, lines, alert9, kOrange), press == 3 ? 1 : 0);
        EXPECT_EQ(CountContaining(lines, L"次失败, 请检查烧录座和芯片"), press == 3 ? 2 : 0)
            << "no other channel alerts";
        for (int i = 0; i < kChannelCount; ++i) {
            EXPECT_EQ(dialog->statistics.Marks().Marked(i), press == 3 && (i == 6 || i == 8))
                << "channel " << ChannelNumber(i);
        }
    }

    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }));
    const std::map<int, Expected> record =
        CountRecord(ReadBytes(DayFile(recordsFolder)), StationName(), "COM26");
    const std::vector<std::vector<std::wstring>> table =
        Cells(window.table, kStatisticsColumnCount);
    ExpectTableMatches(table, record);
    ASSERT_EQ(table.size(), std::size_t(kChannelCount) + 1);
    EXPECT_EQ(table[6][kColumnRun], L"3");
    EXPECT_EQ(table[8][kColumnRun], L"3");
    EXPECT_EQ(table[0][kColumnRun], L"0");
    EXPECT_EQ(table[6][kColumnLast], L"烧录失败");
    EXPECT_EQ(table[8][kColumnLast], L"拒绝");
    EXPECT_EQ(table[0][kColumnLast], L"成功");
    EXPECT_FALSE(table[0][kColumnMedian].empty()) << "a median burn time of the successes";
    EXPECT_TRUE(table[6][kColumnMedian].empty()) << "no success, no median";
    EXPECT_EQ(table.back()[kColumnChannel], L"合计");
    const std::wstring header = window.header.GetText();
    EXPECT_NE(header.find(L"端口 COM26"), std::wstring::npos) << NarrowText(header, CP_UTF8);
    EXPECT_NE(header.find(L"尝试 72"), std::wstring::npos) << NarrowText(header, CP_UTF8);
    // The failure reasons: channel 7's verdict and channel 9's refusal, three each.
    const auto reasons = Cells(window.failures, 4);
    ASSERT_EQ(reasons.size(), 2u);
    for (const auto& reason : reasons) {
        EXPECT_EQ(reason[3], L"3");
    }
    EXPECT_TRUE(reasons[0][2] == L"cmdError:Is Busy Now" ||
                reasons[1][2] == L"cmdError:Is Busy Now")
        << "channel 9's refusal is among them";
    // The batch scope: the last press only.
    window.SelectScope(CStatisticsDlg::kBatch);
    EXPECT_EQ(window.table.GetItemText(6, kColumnAttempts), L"1");
    EXPECT_EQ(window.table.GetItemText(kChannelCount, kColumnAttempts), L"24");
    window.SelectScope(CStatisticsDlg::kToday);
    // The tooltip counts the day.
    const std::wstring tip7 = dialog->records.TipText(6);
    EXPECT_EQ(tip7.rfind(L"通道 7 今日: 成功 0, 未成功 3", 0), 0u) << NarrowText(tip7, CP_UTF8);

    // A restart: the same figures from the file, the marks kept, no alert repeated.
    dialog.reset();
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    auto store = std::make_unique<MemorySettingsStore>();
    Remember(*store, {L"COM26", L"115200"});
    dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
    dialog->records.SetFolder(recordsFolder);
    ASSERT_TRUE(dialog->Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog->statistics.Reading(); }));
    ASSERT_TRUE(PumpUntil([&] { return dialog->statistics.Marks().Marked(6); }));
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(dialog->statistics.Marks().Marked(i), i == 6 || i == 8)
            << "channel " << ChannelNumber(i);
    }
    EXPECT_EQ(dialog->records.TipText(6).rfind(L"通道 7 今日: 成功 0, 未成功 3", 0), 0u);
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    ASSERT_NE(dialog->statistics.Window(), nullptr);
    // Without a life the window's opening counts the sockets: their column fills then.
    PumpUntil(
        [&] { return Cells(dialog->statistics.Window()->table, kStatisticsColumnCount) == table; });
    EXPECT_EQ(Cells(dialog->statistics.Window()->table, kStatisticsColumnCount), table);

    // The orange frame around channel 7's indicator, in the picture.
    ::CreateDirectoryW(L"artifacts", nullptr);
    HWND main = dialog->GetSafeHwnd();
    const std::wstring path = L"artifacts\\ui-sim-statistics-mark.bmp";
    ASSERT_TRUE(SavePainted(main, path));
    const RECT frame = RectInWindow(main, dialog->channelIndicators[6].GetSafeHwnd());
    EXPECT_GE(CountPixels(path, frame, IndicatorMarks::kMarkColour),
              2 * IndicatorMarks::kFrameWidth * (frame.right - frame.left))
        << "the frame on channel 7's indicator";
    const RECT unmarked = RectInWindow(main, dialog->channelIndicators[0].GetSafeHwnd());
    EXPECT_EQ(CountPixels(path, unmarked, IndicatorMarks::kMarkColour), 0);

    // One more press: the runs go on to 4, no alert again.
    ConnectTo(L"COM26");
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
    CStatisticsDlg& again = *dialog->statistics.Window();
    ASSERT_TRUE(PumpUntil([&] { return again.table.GetItemText(6, kColumnRun) == L"4"; }));
    EXPECT_EQ(CountContaining(LinesFrom(0), L"次失败, 请检查烧录座和芯片"), 0);
    EXPECT_TRUE(dialog->statistics.Marks().Marked(6));
}

// A day file written beforehand: this station's rows on COM26 (channel 3 well below the
// others), another port's rows that do not count, and a row that does not parse. The
// window in each language, with the weak channel's bar in orange.
TEST_F(StatisticsWindowTest, ADayFileWithAWeakChannelInBothLanguages) {
    dialog.reset();
    std::filesystem::create_directories(recordsFolder / "records");
    std::string csv = kRecordFileStart;
    const auto now = std::chrono::system_clock::now();
    std::uint64_t number = 0;
    const auto add = [&](const std::string& port, int channel, JobOutcome outcome) {
        JobResult result;
        result.channelIndex = channel - 1;
        result.outcome = outcome;
        result.step = outcome == JobOutcome::Succeeded ? JobStep::Status : JobStep::ChannelCheck;
        if (outcome != JobOutcome::Succeeded) {
            result.code = 6;
            result.reason = "cmdError:Is Busy Now";
        }
        result.started = now - std::chrono::seconds(5);
        result.ended = now;
        result.duration = std::chrono::milliseconds(1500);
        csv += RecordLine(++number, result, AttemptContext{StationName(), port, 115200});
    };
    for (int channel = 1; channel <= 4; ++channel) {
        for (int i = 0; i < 6; ++i) {
            add("COM26", channel,
                channel == 3 && i > 0 ? JobOutcome::Refused : JobOutcome::Succeeded);
        }
    }
    for (int i = 0; i < 10; ++i) {
        add("COM9", 3, JobOutcome::Succeeded);  // another port: not this station's figures
    }
    add("COM26", 5, JobOutcome::NotConnected);
    csv += "garbage,\"open\r\n";
    { std::ofstream(DayFile(recordsFolder), std::ios::binary) << csv; }

    ::CreateDirectoryW(L"artifacts", nullptr);
    for (Language language : {Language::Chinese, Language::English}) {
        const std::string word(LanguageWord(language));
        SCOPED_TRACE("language " + word);
        UseLanguage(language);
        auto store = std::make_unique<MemorySettingsStore>();
        Remember(*store, {L"COM26", L"115200"});
        dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
        dialog->records.SetFolder(recordsFolder);
        ASSERT_TRUE(dialog->Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog->statistics.Reading(); }));
        ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
        CStatisticsDlg* window = dialog->statistics.Window();
        ASSERT_NE(window, nullptr);

        const auto table = Cells(window->table, kStatisticsColumnCount);
        ExpectTableMatches(table, CountRecord(csv, StationName(), "COM26"));
        ASSERT_EQ(table.size(), std::size_t(kChannelCount) + 1);
        EXPECT_EQ(table[2][kColumnYield], L"16.7");
        EXPECT_EQ(table[4][kColumnNotConnected], L"1");
        EXPECT_EQ(table[4][kColumnYield], L"") << "nothing counted in yield";
        EXPECT_EQ(table[5][kColumnAttempts], L"0");
        const std::wstring note = window->note.GetText();
        EXPECT_NE(note.find(language == Language::Chinese
                                ? L"1 行记录无法解析"
                                : L"Record rows skipped (could not be read): 1"),
                  std::wstring::npos)
            << NarrowText(note, CP_UTF8);
        const auto reasons = Cells(window->failures, 4);
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0], (std::vector<std::wstring>{L"channel_check", L"6",
                                                         L"cmdError:Is Busy Now", L"5"}));
        // No alert at start-up: channel 3's run (5) was on file already; it is marked.
        EXPECT_EQ(
            CountContaining(LinesFrom(0), language == Language::Chinese ? L"连续" : L"in a row"),
            0);
        EXPECT_TRUE(dialog->statistics.Marks().Marked(2));

        const std::wstring path =
            L"artifacts\\ui-sim-statistics-" + std::wstring(word.begin(), word.end()) + L".bmp";
        ASSERT_TRUE(SavePainted(window->GetSafeHwnd(), path));
        const RECT chart = RectInWindow(window->GetSafeHwnd(), window->chart.GetSafeHwnd());
        EXPECT_GT(CountPixels(path, chart, YieldChart::kWeakColour), 50)
            << "channel 3's bar in orange";
        EXPECT_GT(CountPixels(path, chart, YieldChart::kBarColour), 50) << "the other bars";
        EXPECT_GT(CountPixels(path, chart, YieldChart::kMeanColour), 50) << "the mean's line";

        dialog.reset();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    UseLanguage(Language::Chinese);
}

// A records folder that cannot be read (a file in the place of records/): the window
// says why instead of showing figures.
TEST_F(StatisticsWindowTest, AnUnreadableRecordsFolderShowsItsError) {
    dialog.reset();
    std::filesystem::create_directories(recordsFolder);
    { std::ofstream(recordsFolder / "records") << "in the way"; }
    dialog =
        std::make_unique<COrvalenTerminalDlg>(nullptr, std::make_unique<MemorySettingsStore>());
    dialog->records.SetFolder(recordsFolder);
    ASSERT_TRUE(dialog->Create());
    ASSERT_TRUE(PumpUntil([&] { return !dialog->statistics.Reading(); }));
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    ASSERT_NE(dialog->statistics.Window(), nullptr);
    const std::wstring note = dialog->statistics.Window()->note.GetText();
    EXPECT_EQ(note.rfind(L"记录无法读取: ", 0), 0u) << NarrowText(note, CP_UTF8);
    EXPECT_NE(note.find(L"records"), std::wstring::npos) << "names the folder";
    EXPECT_EQ(dialog->statistics.Window()->table.GetItemCount(), kChannelCount + 1);
}
