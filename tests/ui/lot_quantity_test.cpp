// The lot's quantity against the simulated controller (COM26): the good devices already
// in the records folder, counted when the window opens, cap what start-all starts
// (the lowest channels first, with a line saying how many and why); a complete lot
// refuses start-all and the channel buttons with a line and a message box; the banner and
// the statistics window show the lot's progress and yield.
#include <windows.h>

#include <fstream>
#include <set>
#include <string>

#include "channels/channel_table.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/record_line.h"
#include "sim_window_fixture.h"
#include "ui/resource.h"

namespace {

constexpr std::uint64_t kQuantity = 1000;

class LotQuantityTest : public SimWindowTest {
  protected:
    // A new window over a records folder whose day file of yesterday holds good
    // succeeded rows and two failed ones of lot L-CAP, and rows of another lot; the job is
    // L-CAP with a quantity of 1,000. Waits until the lot is counted.
    void OpenWithGood(std::uint64_t good) {
        dialog.reset();
        std::error_code error;
        std::filesystem::remove_all(recordsFolder, error);
        std::filesystem::create_directories(recordsFolder / "records");
        const auto yesterday = std::chrono::system_clock::now() - std::chrono::hours(24);
        std::string csv = kRecordFileStart;
        std::uint64_t number = 0;
        const auto add = [&](const std::string& lot, JobOutcome outcome) {
            JobResult result;
            result.channelIndex = static_cast<int>(number % kChannelCount);
            result.outcome = outcome;
            result.step = JobStep::Status;
            result.started = yesterday;
            result.ended = yesterday;
            AttemptContext context{"LINE-3", "COM26", 115200};
            context.job.lot = lot;
            csv += RecordLine(++number, result, context);
        };
        for (std::uint64_t i = 0; i < good; ++i) {
            add("L-CAP", JobOutcome::Succeeded);
        }
        add("L-CAP", JobOutcome::Failed);
        add("L-CAP", JobOutcome::Failed);
        for (int i = 0; i < 50; ++i) {
            add("L-OTHER", JobOutcome::Succeeded);
        }
        std::ofstream(recordsFolder / "records" / (DayName(ToLocalTime(yesterday)) + ".csv"),
                      std::ios::binary)
            << csv;

        auto store = std::make_unique<MemorySettingsStore>();
        store->values = {{L"Lot", L"L-CAP"}, {L"Operator", L"OP"}, {L"Quantity", L"1000"}};
        settings = store.get();
        dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
        dialog->records.SetFolder(recordsFolder);
        ASSERT_TRUE(dialog->Create());
        ASSERT_TRUE(PumpUntil([&] { return !dialog->statistics.LotFigures().counting; }));
    }

    // The channels (numbers) with a verdict line among lines.
    static std::set<int> ChannelsRun(const std::vector<PaneLine>& lines) {
        std::set<int> run;
        for (int n = 1; n <= kChannelCount; ++n) {
            const std::wstring number = std::to_wstring(n);
            if (CountLinesBeginning(lines, L"通道 " + number + L" 烧录") > 0 ||
                CountLinesBeginning(lines, L"(短线)通道 " + number + L" 失败") > 0) {
                run.insert(n);
            }
        }
        return run;
    }

    static std::set<int> Lowest(int count) {
        std::set<int> channels;
        for (int n = 1; n <= count; ++n) {
            channels.insert(n);
        }
        return channels;
    }
};

}  // namespace

TEST_F(LotQuantityTest, StartAllStartsAtMostWhatTheLotStillNeeds) {
    const struct {
        const char* name;
        std::uint64_t good;
        std::set<int> started;
        const wchar_t* capLine;  // nullptr: none
        const wchar_t* progress;
    } cases[] = {
        {"remaining 1", 999, Lowest(1),
         L"批号 L-CAP 还需 1 个良品 (良品 999 / 1,000, 运行中 0): 本次只启动 1 个通道",
         L"良品 999 / 1,000 · 良率 99.8 %"},
        {"fewer than the channels", 995, Lowest(5),
         L"批号 L-CAP 还需 5 个良品 (良品 995 / 1,000, 运行中 0): 本次只启动 5 个通道",
         L"良品 995 / 1,000 · 良率 99.8 %"},
        {"more than the channels", 900, Lowest(kChannelCount), nullptr,
         L"良品 900 / 1,000 · 良率 99.8 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWithGood(c.good);
        EXPECT_EQ(dialog->lotProgress.GetText(), c.progress);
        ConnectTo(L"COM26");
        const std::size_t before = PaneLineCount();
        Click(dialog->startAllButton);
        ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
        const std::vector<PaneLine> lines = LinesFrom(before);
        EXPECT_EQ(ChannelsRun(lines), c.started);
        if (c.capLine != nullptr) {
            EXPECT_EQ(CountMessages(dialog->notes, lines, c.capLine, kOrange), 1);
        } else {
            EXPECT_EQ(CountLinesBeginning(lines, L"批号 L-CAP 还需"), 0);
        }
    }
}

// Remaining 0: nothing starts, whichever button, with a line and a message box; the lot
// becomes complete from the folder as well as through this console's own jobs (remaining
// 1, then channel 1's good device). The statistics window shows the lot's figures.
TEST_F(LotQuantityTest, ACompleteLotRefusesStartAllAndTheChannelButtons) {
    const std::wstring complete = L"批号 L-CAP 已完成: 良品 1,000 / 1,000";
    for (const std::uint64_t good : {std::uint64_t{1000}, std::uint64_t{999}}) {
        SCOPED_TRACE(good);
        OpenWithGood(good);
        ConnectTo(L"COM26");
        if (good < kQuantity) {
            Click(dialog->startAllButton);
            ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(60)));
            ASSERT_TRUE(PumpUntil([&] { return dialog->statistics.LotFigures().good == 1000; }));
            // The row of that job carries the job it ran under.
            ASSERT_TRUE(
                PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }));
            std::ifstream in(recordsFolder / "records" /
                                 (DayName(ToLocalTime(std::chrono::system_clock::now())) + ".csv"),
                             std::ios::binary);
            const std::string csv((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            const CsvParse parse = ParseCsv(csv);
            ASSERT_EQ(parse.rows.size(), 2u) << "the header and channel 1's row";
            ASSERT_EQ(parse.rows[1].size(), static_cast<std::size_t>(kRecordFieldCount));
            EXPECT_EQ(parse.rows[1][7], "1");
            EXPECT_EQ(parse.rows[1][14], "L-CAP");
            EXPECT_EQ(parse.rows[1][15], "");
            EXPECT_EQ(parse.rows[1][16], "OP");
        }
        EXPECT_TRUE(PumpUntil([&] {
            return dialog->lotProgress.GetText() == L"良品 1,000 / 1,000 · 良率 99.8 %";
        })) << ::testing::PrintToString(dialog->lotProgress.GetText());
        for (const CWnd* button : {static_cast<const CWnd*>(&dialog->startAllButton),
                                   static_cast<const CWnd*>(&dialog->channelButtons[1])}) {
            const std::size_t before = PaneLineCount();
            MessageBoxAnswerer answer(IDOK);
            Click(*button);
            EXPECT_EQ(answer.Answered(), 1);
            EXPECT_EQ(answer.Text(), complete);
            const std::vector<PaneLine> lines = LinesFrom(before);
            ASSERT_EQ(lines.size(), 1u);
            ExpectLine(dialog->notes, lines[0], complete, kOrange);
            EXPECT_EQ(dialog->Workers().Running(), 0);
        }
    }
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    ASSERT_NE(dialog->statistics.Window(), nullptr);
    EXPECT_TRUE(PumpUntil([&] {
        return dialog->statistics.Window()->lotLine.GetText() ==
               L"批号 L-CAP: 良品 1,000 / 1,000 · 良率 99.8 %";
    })) << ::testing::PrintToString(dialog->statistics.Window()->lotLine.GetText());
}
