// Channel jobs through the window against the simulated controller: a press of a
// channel button on a connected window, start-all (with the window's picture kept),
// and closing the window while 24 jobs poll a controller that never finishes.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "hang_guard.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "sim_window_fixture.h"

namespace {

using ChannelJobWindowTest = SimWindowTest;

std::wstring Number(int channelIndex) {
    return std::to_wstring(ChannelNumber(channelIndex));
}

}  // namespace

// COM26's scenario (with-simulators) gives each of these channels its own outcome.
TEST_F(ChannelJobWindowTest, AChannelButtonRunsTheJobOnTheConnectedController) {
    struct Case {
        const char* name;
        int channelIndex;
        std::vector<int> states;  // the pictures the indicator is given, in order
        std::wstring line;        // the one line the job writes
        COLORREF colour;
        int statusQueries;  // -1: any number but 0
    };
    const Case cases[] = {
        {"status 0, 0, 0, then 1",
         4,
         {CHANNEL_UNKNOWN, CHANNEL_CONNECTED, CHANNEL_BUSY, CHANNEL_SUCCEEDED},
         L"通道 5 烧录成功",
         kGreen,
         4},
        {"verdict 2 after the burn",
         6,
         {CHANNEL_UNKNOWN, CHANNEL_CONNECTED, CHANNEL_BUSY, CHANNEL_FAILED},
         L"通道 7 烧录失败",
         kGreen,
         -1},
        {"check refused with code 6",
         8,
         {CHANNEL_UNKNOWN, CHANNEL_DISCONNECTED},
         L"(短线)通道 9 失败:cmdError:Is Busy Now",
         kRed,
         0},
    };
    ConnectTo(L"COM26");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t linesBefore = PaneLineCount();
        com26.Mark();
        IndicatorRecorder recorder(*dialog, c.channelIndex);
        const CMFCButton& button = dialog->channelButtons[static_cast<std::size_t>(c.channelIndex)];

        Click(button);
        ASSERT_TRUE(WaitForJobsToEnd());

        EXPECT_EQ(recorder.States(), c.states);
        for (const IndicatorRecorder::Change& change : recorder.Changes()) {
            EXPECT_FALSE(change.buttonEnabled)
                << "button enabled while the job showed state " << change.state;
        }
        EXPECT_TRUE(button.IsWindowEnabled());
        EXPECT_EQ(StateOf(c.channelIndex), c.states.back()) << "picture shown after the job";
        const auto lines = LinesFrom(linesBefore);
        ASSERT_EQ(lines.size(), 1u);
        ExpectLine(dialog->notes, lines[0], c.line, c.colour);

        const std::string channel = "ch=" + std::to_string(ChannelNumber(c.channelIndex));
        EXPECT_EQ(com26.RequestsSinceMark("LINK"), 1);
        EXPECT_EQ(com26.RequestsSinceMark("CHECK " + channel), 1);
        const int queries = com26.RequestsSinceMark("STATUS " + channel);
        if (c.statusQueries < 0) {
            EXPECT_GT(queries, 0);
        } else {
            EXPECT_EQ(queries, c.statusQueries);
        }
    }
}

TEST_F(ChannelJobWindowTest, StartAllBringsInEveryVerdict) {
    ConnectTo(L"COM26");
    const std::size_t linesBefore = PaneLineCount();
    // As the dialog gets the start-all button's click.
    dialog->Send(WM_COMMAND, MAKEWPARAM(kStartAllButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(dialog->startAllButton.GetSafeHwnd()));
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));

    const auto lines = LinesFrom(linesBefore);
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel index " << i);
        EXPECT_TRUE(dialog->channelButtons[static_cast<std::size_t>(i)].IsWindowEnabled());
        if (i == 6) {
            EXPECT_EQ(StateOf(i), CHANNEL_FAILED);
            EXPECT_EQ(CountMessages(dialog->notes, lines, L"通道 7 烧录失败", kGreen), 1);
        } else if (i == 8) {
            EXPECT_EQ(StateOf(i), CHANNEL_DISCONNECTED);
            EXPECT_EQ(CountMessages(dialog->notes, lines, L"(短线)通道 9 失败:cmdError:Is Busy Now",
                                    kRed),
                      1);
        } else {
            EXPECT_EQ(StateOf(i), CHANNEL_SUCCEEDED);
            EXPECT_EQ(
                CountMessages(dialog->notes, lines, L"通道 " + Number(i) + L" 烧录成功", kGreen),
                1);
        }
    }
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kChannelCount) + 1)
        << "one line per channel, then the batch summary";
    const std::wstring summary = L"批次完成: 成功 22, 失败 2 (烧录失败 1, 拒绝 1), 用时 ";
    EXPECT_EQ(lines.back().text.substr(9, summary.size()), summary);
    EXPECT_EQ(lines.back().text.substr(lines.back().text.size() - 2), L" 秒");
    EXPECT_EQ(RangeColour(dialog->notes, lines.back().start + 9,
                          lines.back().start + static_cast<long>(lines.back().text.size())),
              kGreen);

    PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // let it paint
    EXPECT_TRUE(SaveWindowPicture(dialog->GetSafeHwnd(), L"ui-sim-start-all.bmp"));
}

// The close box while jobs run asks first. The question's own loop serves the jobs'
// messages: 24 jobs that need this thread for every line and picture end while the
// box is up. No keeps the window and the jobs; Yes stops the jobs and closes.
TEST_F(ChannelJobWindowTest, ClosingWhileJobsRunAsksFirst) {
    ConnectTo(L"COM26");
    HWND window = dialog->GetSafeHwnd();
    const std::size_t linesBefore = PaneLineCount();
    Click(dialog->startAllButton);
    ASSERT_GT(dialog->Workers().Running(), 0) << "the jobs wait for this thread";
    {
        const auto asked = std::chrono::steady_clock::now();
        int runningAtAnswer = -1;
        MessageBoxAnswerer no(IDNO, [&] {
            const bool ended = dialog->Workers().Running() == 0;
            if (ended || std::chrono::steady_clock::now() - asked > std::chrono::seconds(120)) {
                runningAtAnswer = dialog->Workers().Running();
                return true;
            }
            return false;
        });
        // The close box: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE.
        ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(no.Answered(), 1);
        EXPECT_EQ(runningAtAnswer, 0) << "the jobs did not get on while the question was up";
        EXPECT_NE(no.Text().find(L"关闭"), std::wstring::npos)
            << ::testing::PrintToString(no.Text());
    }
    ASSERT_TRUE(::IsWindow(window)) << "No closed the window";
    EXPECT_FALSE(dialog->Workers().StopRequested());
    // The batch summary follows the last job's end.
    EXPECT_TRUE(
        PumpUntil([&] { return CountLinesBeginning(LinesFrom(linesBefore), L"批次完成") > 0; },
                  std::chrono::seconds(10)));
    const auto lines = LinesFrom(linesBefore);
    EXPECT_EQ(CountLinesBeginning(lines, L"批次完成: "), 1);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kChannelCount) + 1)
        << "every verdict came in, then the batch summary";
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"通道 1 烧录成功", kGreen), 1);

    // Now against a controller whose channels never finish: Yes stops them.
    ClickConnect();
    SelectPort(L"COM27");
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开");
    Click(dialog->startAllButton);
    ASSERT_TRUE(PumpUntil([&] { return AllChannelsShow(CHANNEL_BUSY); }, std::chrono::seconds(60)))
        << "every channel should be burning";
    ASSERT_EQ(dialog->Workers().Running(), kChannelCount);

    bool closed = false;
    {
        // The close waits for the jobs inside the pump below: bounded from outside.
        HangGuard bound("closing the window while jobs poll", std::chrono::seconds(20));
        MessageBoxAnswerer yes(IDYES);
        // The close box: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE.
        ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        closed = PumpUntil([&] { return !::IsWindow(window); }, std::chrono::seconds(15));
        EXPECT_EQ(yes.Answered(), 1);
    }
    EXPECT_TRUE(closed) << "the window is still open";
    EXPECT_EQ(dialog->Workers().Running(), 0);
    EXPECT_EQ(dialog->GetSafeHwnd(), nullptr);
    EXPECT_FALSE(dialog->WorkersLeftRunning());
}

// Start-all while channels burn (COM27: no burn ever ends) leaves them alone: no second
// check or start reaches the controller for them, their indicator and disabled button
// stay, one orange line names them, and each burn has one record row. The batch counts
// the jobs its press started.
TEST_F(ChannelJobWindowTest, StartAllLeavesChannelsThatStillBurnAlone) {
    ConnectTo(L"COM27");
    com27.Mark();
    IndicatorRecorder channel3(*dialog, 2);
    IndicatorRecorder channel8(*dialog, 7);
    Click(dialog->channelButtons[2]);
    Click(dialog->channelButtons[7]);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(2) == CHANNEL_BUSY && StateOf(7) == CHANNEL_BUSY; },
                          std::chrono::seconds(30)));

    std::size_t linesBefore = PaneLineCount();
    Click(dialog->startAllButton);
    auto lines = LinesFrom(linesBefore);
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(dialog->notes, lines[0], L"通道 3, 8 仍在烧录, 本次未启动", kOrange);
    ASSERT_TRUE(PumpUntil([&] { return AllChannelsShow(CHANNEL_BUSY); }, std::chrono::seconds(60)))
        << "every channel should be burning";
    ASSERT_EQ(dialog->Workers().Running(), kChannelCount);

    // Pressed again with every channel burning: nothing starts, one line names all.
    linesBefore = PaneLineCount();
    Click(dialog->startAllButton);
    lines = LinesFrom(linesBefore);
    ASSERT_EQ(lines.size(), 1u);
    std::wstring all;
    for (int i = 0; i < kChannelCount; ++i) {
        all += (i == 0 ? L"" : L", ") + Number(i);
    }
    ExpectLine(dialog->notes, lines[0], L"通道 " + all + L" 仍在烧录, 本次未启动", kOrange);
    EXPECT_EQ(dialog->Workers().Running(), kChannelCount) << "the press started no worker";
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_FALSE(dialog->channelButtons[static_cast<std::size_t>(i)].IsWindowEnabled()) << i;
    }

    // The disconnect ends every burn.
    linesBefore = PaneLineCount();
    ClickConnect();
    ASSERT_TRUE(WaitForJobsToEnd());
    for (const IndicatorRecorder* recorder : {&channel3, &channel8}) {
        EXPECT_EQ(recorder->States(), std::vector<int>({CHANNEL_UNKNOWN, CHANNEL_CONNECTED,
                                                        CHANNEL_BUSY, CHANNEL_UNKNOWN}));
        for (const IndicatorRecorder::Change& change : recorder->Changes()) {
            EXPECT_FALSE(change.buttonEnabled) << "state " << change.state;
        }
    }
    for (int i = 0; i < kChannelCount; ++i) {
        const std::string channel = "ch=" + std::to_string(ChannelNumber(i));
        EXPECT_EQ(com27.RequestsSinceMark("CHECK " + channel), 1) << channel;
        EXPECT_EQ(com27.RequestsSinceMark("START " + channel), 1) << channel;
    }
    lines = LinesFrom(linesBefore);
    EXPECT_TRUE(
        PumpUntil([&] { return CountLinesBeginning(LinesFrom(linesBefore), L"批次完成") > 0; },
                  std::chrono::seconds(10)));
    lines = LinesFrom(linesBefore);
    EXPECT_EQ(CountLinesBeginning(lines, L"批次完成: 成功 0, 失败 22 (中断 22), 用时 "), 1)
        << "the batch is the 22 jobs of the first press";

    // One record row per burn.
    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }));
    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    std::ifstream file(recordsFolder / "records" / (today + ".csv"), std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const CsvParse parse = ParseCsv(csv);
    ASSERT_EQ(parse.rows.size(), std::size_t(kChannelCount) + 1) << "header and 24 records";
    std::map<std::string, int> rowsOfChannel;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        ASSERT_GT(parse.rows[i].size(), 8u);
        ++rowsOfChannel[parse.rows[i][7]];
        EXPECT_EQ(parse.rows[i][8], "interrupted") << "channel " << parse.rows[i][7];
    }
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(rowsOfChannel[std::to_string(ChannelNumber(i))], 1) << "channel index " << i;
    }
}
