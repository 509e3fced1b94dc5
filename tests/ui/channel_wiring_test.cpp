// The channel buttons, indicators and jobs wired to the window, and closing the window
// while jobs run.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "ui/resource.h"
#include "window_fixture.h"

namespace {

bool IsOneOfTheSix(const COrvalenTerminalDlg& dialog, HBITMAP image) {
    return std::find(dialog.channelStateImages.begin(), dialog.channelStateImages.end(), image) !=
           dialog.channelStateImages.end();
}

}  // namespace

TEST_F(WindowTest, StartAllWithoutAPortFailsEveryChannelAtItsFirstStep) {
    dialog->startAllButton.Send(BM_CLICK);
    ASSERT_TRUE(PumpUntil([&] {
        return dialog->Workers().Running() == 0 &&
               dialog->notes.LineCount() == 1 + kChannelCount + 1;
    })) << "lines: "
        << dialog->notes.LineCount() << ", workers: " << dialog->Workers().Running();

    const auto lines = ReadPaneLines(dialog->notes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(1 + kChannelCount + 1));
    for (std::size_t n = 1; n + 1 < lines.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "line " << n);
        ExpectLine(dialog->notes, lines[n], L"串口没有链接....", kRed);
    }
    // The batch summary counts the 24 attempts that found no port.
    const std::wstring summary = L"批次完成: 成功 0, 失败 24 (未连接 24), 用时 ";
    EXPECT_EQ(lines.back().text.substr(9, summary.size()), summary);
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel index " << i);
        EXPECT_EQ(dialog->channelIndicators[i].GetBitmap(),
                  dialog->channelStateImages[CHANNEL_DISCONNECTED]);
        EXPECT_TRUE(dialog->channelButtons[i].IsWindowEnabled());
    }
    EXPECT_EQ(std::count(dialog->channelPending.begin(), dialog->channelPending.end(), 1), 0);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    SaveWindowPicture(dialog->GetSafeHwnd(), L"ui-window-start-all.bmp");
}

TEST_F(WindowTest, OneChannelButtonServesItsOwnChannel) {
    const int index = 16;  // channel 17: its button ID is odd, past the start-all button
    dialog->channelButtons[index].Send(BM_CLICK);
    ASSERT_TRUE(PumpUntil(
        [&] { return dialog->Workers().Running() == 0 && dialog->notes.LineCount() == 2; }));
    for (int i = 0; i < kChannelCount; ++i) {
        const bool served = dialog->channelIndicators[i].GetBitmap() ==
                            dialog->channelStateImages[CHANNEL_DISCONNECTED];
        EXPECT_EQ(served, i == index) << "channel index " << i;
    }
}

TEST_F(WindowTest, ChannelIndicesPastTheGridChangeNothing) {
    std::array<HBITMAP, kChannelCount> before{};
    for (int i = 0; i < kChannelCount; ++i) {
        before[i] = dialog->channelIndicators[i].GetBitmap();
    }
    for (int index : {24, 25, 200, 255}) {
        dialog->SetChannelState(static_cast<std::uint8_t>(index), CHANNEL_BUSY);
        dialog->EnableChannelButton(index, false);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(dialog->channelIndicators[i].GetBitmap(), before[i]) << "channel index " << i;
        EXPECT_TRUE(dialog->channelButtons[i].IsWindowEnabled()) << "channel index " << i;
    }
}

TEST_F(WindowTest, ThousandsOfStateChangesUseOnlyTheSixPictures) {
    // Take the template's pictures out first, then count what is left in GDI.
    for (int i = 0; i < kChannelCount; ++i) {
        dialog->SetChannelState(static_cast<std::uint8_t>(i), CHANNEL_UNKNOWN);
    }
    const auto imagesBefore = dialog->channelStateImages;
    const DWORD gdiBefore = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);

    std::atomic<int> foreign{0};
    std::atomic<bool> finished{false};
    // From a worker thread, as the channel jobs do it.
    std::thread worker([&] {
        for (int n = 0; n < 3000; ++n) {  // every indicator shows every state many times
            const auto index = static_cast<std::uint8_t>(n % kChannelCount);
            const auto state = static_cast<ChannelState>((n / kChannelCount) % kChannelStateCount);
            dialog->SetChannelState(index, state);
            if (index == kChannelCount - 1) {
                for (const CStatic& indicator : dialog->channelIndicators) {
                    foreign += IsOneOfTheSix(*dialog, indicator.GetBitmap()) ? 0 : 1;
                }
            }
        }
        finished = true;
    });
    const bool done = PumpUntil([&] { return finished.load(); }, std::chrono::seconds(60));
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(foreign.load(), 0);
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_TRUE(IsOneOfTheSix(*dialog, dialog->channelIndicators[i].GetBitmap()));
    }
    EXPECT_EQ(dialog->channelStateImages, imagesBefore) << "no picture loaded again";
    // Wine counts no GDI objects (always 0); on Windows the count must not grow.
    const DWORD gdiAfter = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    EXPECT_EQ(gdiAfter, gdiBefore);
}

// Enter and Escape, as the dialog manager turns them into IDOK and IDCANCEL, leave
// the window and its jobs alone (a barcode scanner ends each code with Enter).
TEST_F(WindowTest, EnterAndEscapeLeaveTheWindowAndTheJobsAlone) {
    HWND window = dialog->GetSafeHwnd();
    const int before = static_cast<int>(ReadPaneLines(dialog->notes).size());
    dialog->startAllButton.Send(BM_CLICK);
    ASSERT_GT(dialog->Workers().Running(), 0) << "the jobs wait for this thread";
    // The focus sits on the button pressed last, as after an operator's click.
    ::SetFocus(dialog->channelButtons[4].GetSafeHwnd());
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        MSG press{dialog->channelButtons[4].GetSafeHwnd(), WM_KEYDOWN, key, 0, 0, {}};
        ::IsDialogMessageW(window, &press);
    }
    ::SendMessageW(window, WM_COMMAND, IDOK, 0);
    ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_FALSE(dialog->Workers().StopRequested());
    ASSERT_TRUE(PumpUntil([&] { return dialog->Workers().Running() == 0; }));
    int notConnected = 0;
    const auto lines = ReadPaneLines(dialog->notes);
    for (std::size_t i = static_cast<std::size_t>(before); i < lines.size(); ++i) {
        notConnected += lines[i].text.find(L"串口没有链接....") != std::wstring::npos;
    }
    EXPECT_EQ(notConnected, kChannelCount) << "every job ran to its end, and once";
}

TEST_F(WindowTest, ClosingWhileJobsRunEndsThemFirst) {
    HWND window = dialog->GetSafeHwnd();
    dialog->startAllButton.Send(BM_CLICK);
    ASSERT_GT(dialog->Workers().Running(), 0) << "the jobs wait for this thread";
    MessageBoxAnswerer yes(IDYES);
    const auto start = std::chrono::steady_clock::now();
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(yes.Answered(), 1);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(dialog->Workers().Running(), 0);
    EXPECT_TRUE(dialog->Workers().StopRequested());
    EXPECT_LT(elapsed, std::chrono::seconds(60)) << "a hang";
    EXPECT_FALSE(dialog->WorkersLeftRunning()) << "the close gave up waiting for the workers";
    // A press after the stop starts nothing.
    RequestAllChannels(*dialog);
    EXPECT_EQ(dialog->Workers().Running(), 0);
}

// A double click on start-all (owner-drawn: the button reports BN_CLICKED, then
// BN_DOUBLECLICKED) is one press: every channel runs once.
TEST_F(WindowTest, ADoubleClickOnStartAllIsOnePress) {
    const HWND button = dialog->startAllButton.GetSafeHwnd();
    const int before = static_cast<int>(ReadPaneLines(dialog->notes).size());
    const LPARAM inside = MAKELPARAM(5, 5);
    ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    ::SendMessageW(button, WM_LBUTTONUP, 0, inside);
    ::SendMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, inside);
    ::SendMessageW(button, WM_LBUTTONUP, 0, inside);
    ASSERT_TRUE(PumpUntil([&] { return dialog->Workers().Running() == 0; }));
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_TRUE(PumpUntil([&] { return dialog->Workers().Running() == 0; }));
    int notConnected = 0;
    const auto lines = ReadPaneLines(dialog->notes);
    for (std::size_t i = static_cast<std::size_t>(before); i < lines.size(); ++i) {
        notConnected += lines[i].text.find(L"串口没有链接....") != std::wstring::npos;
    }
    EXPECT_EQ(notConnected, kChannelCount);
}

namespace {

// Runs the window modally as the application does; once it is up, presses start-all
// and closes the window in one go, while the 24 jobs wait for it.
class ClosingDialog : public COrvalenTerminalDlg {
  public:
    static constexpr UINT kPressAndClose = WM_APP + 1;
    int runningAtClose = -1;

  protected:
    BOOL OnInitDialog() override {
        const BOOL result = COrvalenTerminalDlg::OnInitDialog();
        ::PostMessageW(hwnd, kPressAndClose, 0, 0);
        return result;
    }
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kPressAndClose) {
            return COrvalenTerminalDlg::WindowProc(message, wParam, lParam);
        }
        startAllButton.Send(BM_CLICK);
        runningAtClose = workers.Running();
        Send(WM_CLOSE);  // the close box
        return TRUE;
    }
};

}  // namespace

TEST(ModalWindow, CloseBoxEndsRunningJobsAndTheModalRun) {
    ClosingDialog dialog;
    MessageBoxAnswerer yes(IDYES);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "a hang";
    EXPECT_FALSE(dialog.WorkersLeftRunning()) << "the close gave up waiting for the workers";
    EXPECT_EQ(yes.Answered(), 1);
    EXPECT_GT(dialog.runningAtClose, 0);
    EXPECT_EQ(dialog.Workers().Running(), 0);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.channelStateImages[CHANNEL_UNKNOWN], nullptr) << "released with the window";
}
