// Channel jobs through the window against the simulated controller: a press of a
// channel button on a connected window, start-all (with the window's picture kept),
// and closing the window while 24 jobs poll a controller that never finishes.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "channels/channel_table.h"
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
    const auto lines = LinesFrom(linesBefore);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kChannelCount)) << "every verdict came in";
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

    MessageBoxAnswerer yes(IDYES);
    const auto start = std::chrono::steady_clock::now();
    ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    const bool closed = PumpUntil([&] { return !::IsWindow(window); }, std::chrono::seconds(15));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(yes.Answered(), 1);
    EXPECT_TRUE(closed) << "the window is still open after "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                        << " ms";
    EXPECT_EQ(dialog->Workers().Running(), 0);
    EXPECT_EQ(dialog->GetSafeHwnd(), nullptr);
    EXPECT_FALSE(dialog->WorkersLeftRunning());
}
