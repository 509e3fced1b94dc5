// Closing the window while jobs wait on a controller that never answers (COM25 of
// with-simulators): the close stops the jobs inside their reply waits and ends the
// window, within a bound that turns a hang into a named failure.
#include <windows.h>

#include <chrono>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "hang_guard.h"
#include "sim_window_fixture.h"

namespace {

using ClosingTest = SimWindowTest;

// The close waits for the jobs; cut short, each ends in a moment. Far more than that,
// far less than the 24 s the jobs would take to run out their silences.
constexpr auto kCloseBound = std::chrono::seconds(20);

}  // namespace

TEST_F(ClosingTest, ClosingWhileJobsWaitOnASilentControllerEndsThemFirst) {
    ConnectTo(L"COM25");
    com25.Mark();
    HWND window = dialog->GetSafeHwnd();
    Click(dialog->startAllButton);
    ASSERT_TRUE(PumpUntil([&] { return com25.RequestsSinceMark("LINK") >= 1; }))
        << "no job asked the controller anything";
    ASSERT_GT(dialog->Workers().Running(), 0) << "the jobs wait for the silence to end";
    {
        HangGuard bound("closing the window while jobs wait on a silent controller", kCloseBound);
        MessageBoxAnswerer yes(IDYES);  // the close asks while jobs run
        ::SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(yes.Answered(), 1);
    }
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(dialog->Workers().Running(), 0);
    EXPECT_TRUE(dialog->Workers().StopRequested());
    EXPECT_LT(com25.RequestsSinceMark("LINK"), kChannelCount)
        << "the jobs ran out their waits instead of being stopped";
    // A press after the stop starts nothing.
    RequestAllChannels(*dialog);
    EXPECT_EQ(dialog->Workers().Running(), 0);
}

namespace {

// Runs the window modally as the application does; once it is up, connects to the
// silent controller, presses start-all and closes the window as soon as a job waits
// for a reply.
class ClosingDialog : public COrvalenTerminalDlg {
  public:
    static constexpr UINT kPressAndClose = WM_APP + 1;
    explicit ClosingDialog(SimulatorLog& controller) : controller(controller) {}
    int runningAtClose = -1;
    bool connected = false;
    bool jobWaited = false;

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
        portCombo.SetCurSel(static_cast<int>(portCombo.AddString(L"COM25")));
        connectButton.Send(BM_CLICK);
        connected = serialPort.isOpen();
        controller.Mark();
        startAllButton.Send(BM_CLICK);
        jobWaited = PumpUntil([&] { return controller.RequestsSinceMark("LINK") >= 1; });
        runningAtClose = workers.Running();
        Send(WM_CLOSE);  // the close box
        return TRUE;
    }

  private:
    SimulatorLog& controller;
};

}  // namespace

TEST(ModalWindow, CloseBoxEndsJobsWaitingOnASilentControllerAndTheModalRun) {
    SimulatorLog com25("ORVALEN_SIM_COM25_LOG");
    ASSERT_FALSE(com25.Path().empty()) << "run this test through tests/ui/with-simulators";
    ClosingDialog dialog(com25);
    {
        HangGuard bound("the modal run of a window closed while jobs wait", kCloseBound);
        MessageBoxAnswerer yes(IDYES);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(yes.Answered(), 1);
    }
    EXPECT_TRUE(dialog.connected);
    EXPECT_TRUE(dialog.jobWaited) << "no job asked the controller anything";
    EXPECT_GT(dialog.runningAtClose, 0);
    EXPECT_EQ(dialog.Workers().Running(), 0);
    EXPECT_LT(com25.RequestsSinceMark("LINK"), kChannelCount)
        << "the jobs ran out their waits instead of being stopped";
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.channelStateImages[CHANNEL_UNKNOWN], nullptr) << "released with the window";
}
