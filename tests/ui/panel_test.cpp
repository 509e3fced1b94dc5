// The port panel against the simulated controllers: scan, connect, disconnect, failed
// connects, a baud rate changed while connected, and a disconnect while 24 jobs poll
// a controller that never finishes.
#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "serial/port_list.h"
#include "sim_window_fixture.h"

namespace {

using PanelTest = SimWindowTest;

const std::wstring kScanDone = L"扫描端口完成,请选择对应的端口,然后连接设备...";

// The line rate the device behind port is set to, read through a handle of our own
// (what the controller's side of the line runs at); 0 when it cannot be read. Wine
// lets a second handle open a COM port that is open already; Windows would refuse.
DWORD LineRate(const std::wstring& port) {
    const std::wstring device = L"\\\\.\\" + port;
    HANDLE handle = ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    DCB state{};
    state.DCBlength = sizeof(state);
    const DWORD rate = ::GetCommState(handle, &state) ? state.BaudRate : 0;
    ::CloseHandle(handle);
    return rate;
}

void SelectBaud(const CComboBox& box, const wchar_t* rate) {
    const LRESULT index =
        box.Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(rate));
    ASSERT_NE(index, CB_ERR) << "no baud rate " << ::testing::PrintToString(std::wstring(rate));
    box.SetCurSel(static_cast<int>(index));
}

// Checks a line whose message contains part, in colour.
void ExpectLineContaining(const DCSNotes& notes, const PaneLine& line, const std::wstring& part,
                          COLORREF colour) {
    EXPECT_NE(line.text.find(part, 9), std::wstring::npos)
        << ::testing::PrintToString(line.text) << " lacks " << ::testing::PrintToString(part);
    const long end = line.start + static_cast<long>(line.text.size()) + 1;
    EXPECT_EQ(RangeColour(notes, line.start + 9, end), colour);
}

}  // namespace

TEST_F(PanelTest, ScanFillsTheSortedBoxAndSelectsTheFirst) {
    const std::size_t linesBefore = PaneLineCount();
    ScanPorts();

    std::vector<std::wstring> items;
    for (int i = 0; i < dialog->portCombo.GetCount(); ++i) {
        items.push_back(dialog->portCombo.GetLBText(i));
    }
    // Under Wine every mapped COMn is listed, with or without a device behind it.
    EXPECT_EQ(items.size(), serial::enumeratePorts().size());
    const auto com26 = std::find(items.begin(), items.end(), L"COM26");
    const auto com27 = std::find(items.begin(), items.end(), L"COM27");
    ASSERT_NE(com26, items.end());
    ASSERT_NE(com27, items.end());
    EXPECT_LT(com26, com27);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const std::wstring& a, const std::wstring& b) {
                                   return ::lstrcmpiW(a.c_str(), b.c_str()) < 0;
                               }))
        << "the box keeps its own (sorted) order";
    EXPECT_EQ(dialog->portCombo.GetCurSel(), 0);
    EXPECT_EQ(dialog->portCombo.GetText(), items.front());
    EXPECT_TRUE(dialog->scanButton.IsWindowEnabled());

    const auto lines = LinesFrom(linesBefore);
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(dialog->notes, lines[0], kScanDone, kOrange);
}

TEST_F(PanelTest, ConnectLetsJobsBurnAndDisconnectCutsThemOff) {
    const int channelIndex = 1;
    const CMFCButton& channelButton = dialog->channelButtons[channelIndex];
    std::size_t mark = PaneLineCount();

    ConnectTo(L"COM26");
    auto lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 2u);  // the scan's line, then the connect's
    ExpectLine(dialog->notes, lines[1], L"连接", kGreen);
    EXPECT_TRUE(dialog->connectButton.IsWindowEnabled());

    // A scan while connected only refreshes the list.
    ScanPorts();
    EXPECT_EQ(ConnectCaption(), L"断开");
    EXPECT_TRUE(dialog->serialPort.isOpen());

    mark = PaneLineCount();
    Click(channelButton);
    ASSERT_TRUE(WaitForJobsToEnd());
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_SUCCEEDED);
    lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(dialog->notes, lines[0], L"通道 2 烧录成功", kGreen);

    mark = PaneLineCount();
    ClickConnect();
    EXPECT_EQ(ConnectCaption(), L"连接");
    EXPECT_FALSE(dialog->serialPort.isOpen());
    EXPECT_TRUE(dialog->connectButton.IsWindowEnabled());
    lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(dialog->notes, lines[0], L"断开", kGreen);

    // The link has no port now: the job's first exchange fails and nothing reaches
    // the controller.
    com26.Mark();
    mark = PaneLineCount();
    Click(channelButton);
    ASSERT_TRUE(WaitForJobsToEnd());
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_DISCONNECTED);
    EXPECT_TRUE(channelButton.IsWindowEnabled());
    lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 2u);
    ExpectLine(dialog->notes, lines[0], L"SerialPort Not connect", kRed);
    ExpectLine(dialog->notes, lines[1], L"串口没有链接....", kRed);
    EXPECT_EQ(com26.AllRequestsSinceMark(), 0);
}

// A connect that cannot open the port keeps the panel as it was, says why in red and
// lets the operator try again.
TEST_F(PanelTest, FailedConnectChangesNothingAndSaysWhy) {
    struct Case {
        const char* name;
        const wchar_t* port;  // nullptr: the box is emptied
        std::wstring reason;
    };
    const Case cases[] = {
        {"empty port box", nullptr, L"Empty port is invalid."},
        {"port that is not mapped", L"COM77", L"Specified port, COM77, does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanPorts();
        if (c.port == nullptr) {
            dialog->portCombo.ResetContent();
            ASSERT_EQ(dialog->portCombo.GetText(), L"");
        } else {
            SelectPort(c.port);
        }
        const std::size_t mark = PaneLineCount();
        ClickConnect();

        EXPECT_EQ(ConnectCaption(), L"连接");
        EXPECT_TRUE(dialog->connectButton.IsWindowEnabled());
        EXPECT_FALSE(dialog->serialPort.isOpen());
        const auto lines = LinesFrom(mark);
        ASSERT_EQ(lines.size(), 1u);
        ExpectLineContaining(dialog->notes, lines[0], c.reason, kRed);
    }
    // The link is still without a port, and the panel still connects.
    ConnectTo(L"COM26");
}

// A disconnect closes the connected port and nothing else: after a rescan that
// selected another port and another rate, neither reaches any line.
TEST_F(PanelTest, DisconnectTouchesNoOtherPort) {
    ConnectTo(L"COM26");
    ASSERT_EQ(LineRate(L"COM26"), 115200u) << "the default rate on the line";
    const DWORD otherRate = LineRate(L"COM27");
    ASSERT_NE(otherRate, 0u);
    ASSERT_NE(otherRate, 9600u) << "the check below needs another rate on COM27";

    ScanPorts();
    SelectPort(L"COM27");
    SelectBaud(dialog->baudCombo, L"9600");
    com27.Mark();
    const std::size_t mark = PaneLineCount();
    ClickConnect();

    EXPECT_EQ(ConnectCaption(), L"连接");
    EXPECT_FALSE(dialog->serialPort.isOpen());
    const auto lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 1u) << "no error on the way";
    ExpectLine(dialog->notes, lines[0], L"断开", kGreen);
    EXPECT_EQ(LineRate(L"COM26"), 115200u) << "the new rate reached the closed port";
    EXPECT_EQ(LineRate(L"COM27"), otherRate) << "the port in the box was configured";
    EXPECT_EQ(com27.AllRequestsSinceMark(), 0);
}

// The disconnect must not wait for jobs that hold the link for ever; each of them ends
// at its next exchange. Afterwards the link works again.
TEST_F(PanelTest, DisconnectWhileJobsPollForEverEndsEveryJob) {
    ConnectTo(L"COM27");
    Click(dialog->startAllButton);
    ASSERT_TRUE(PumpUntil([&] { return AllChannelsShow(CHANNEL_BUSY); }, std::chrono::seconds(60)))
        << "every channel should be burning";

    std::size_t mark = PaneLineCount();
    const auto start = std::chrono::steady_clock::now();
    ClickConnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "the disconnect waited for the jobs";
    EXPECT_EQ(ConnectCaption(), L"连接");
    EXPECT_FALSE(dialog->serialPort.isOpen());
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(30)));

    // Each job was cut: its verdict is not known, so no failure is shown.
    auto lines = LinesFrom(mark);
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"断开", kGreen), 1);
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kChannelCount) + 1)
        << "the disconnect's line and one line per job";
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel index " << i);
        const std::wstring number = std::to_wstring(ChannelNumber(i));
        EXPECT_EQ(StateOf(i), CHANNEL_UNKNOWN);
        EXPECT_TRUE(dialog->channelButtons[static_cast<std::size_t>(i)].IsWindowEnabled());
        EXPECT_EQ(CountMessages(dialog->notes, lines, L"通道 " + number + L" 烧录中断", kRed), 1);
    }

    // Reconnected to the same controller (whose late replies may still wait on the
    // line), a job gets its exchanges again.
    const int channelIndex = 2;
    com27.Mark();
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开");
    Click(dialog->channelButtons[channelIndex]);
    EXPECT_TRUE(PumpUntil([&] { return com27.RequestsSinceMark("STATUS ch=3") >= 3; }))
        << "the job should poll channel 3";
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_BUSY);
    EXPECT_FALSE(dialog->channelButtons[channelIndex].IsWindowEnabled());
    ClickConnect();
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(30)));
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_UNKNOWN);

    // And to the other controller, a job burns to its verdict.
    SelectPort(L"COM26");
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开");
    mark = PaneLineCount();
    Click(dialog->channelButtons[channelIndex]);
    ASSERT_TRUE(WaitForJobsToEnd());
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_SUCCEEDED);
    lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 1u);
    ExpectLine(dialog->notes, lines[0], L"通道 3 烧录成功", kGreen);
}

namespace {

// Sends the window what the system broadcasts when a serial port arrives or is removed.
void SendPortChange(const COrvalenTerminalDlg& dialog, WPARAM event, const std::wstring& name) {
    std::vector<BYTE> buffer(sizeof(DEV_BROADCAST_PORT_W) + name.size() * sizeof(wchar_t), 0);
    auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
    port->dbcp_size = static_cast<DWORD>(buffer.size());
    port->dbcp_devicetype = DBT_DEVTYP_PORT;
    std::copy(name.begin(), name.end(), port->dbcp_name);
    dialog.Send(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port));
}

}  // namespace

// The connected port is removed while a job polls it: the console disconnects by itself
// (the job is interrupted) and says so in red; when the same port comes back it
// reconnects and says so in green, and nothing restarts by itself. Other ports' events
// and device-tree changes only refresh the box, keeping the selection.
TEST_F(PanelTest, RemovedPortDisconnectsAndItsReturnReconnects) {
    const int channelIndex = 2;
    ConnectTo(L"COM27");
    Click(dialog->channelButtons[channelIndex]);
    ASSERT_TRUE(PumpUntil([&] { return StateOf(channelIndex) == CHANNEL_BUSY; }));

    std::size_t mark = PaneLineCount();
    SendPortChange(*dialog, DBT_DEVICEREMOVECOMPLETE, L"COM25");
    EXPECT_EQ(ConnectCaption(), L"断开") << "another port's removal";
    EXPECT_EQ(dialog->portCombo.GetText(), L"COM27");
    EXPECT_EQ(PaneLineCount(), mark);

    SendPortChange(*dialog, DBT_DEVICEREMOVECOMPLETE, L"COM27");
    EXPECT_EQ(ConnectCaption(), L"连接");
    EXPECT_FALSE(dialog->serialPort.isOpen());
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(30)));
    EXPECT_EQ(StateOf(channelIndex), CHANNEL_UNKNOWN);
    auto lines = LinesFrom(mark);
    // The job's line may come before the panel's (it is served while the panel
    // waits for the line) or after.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"断开", kGreen), 1);
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"端口 COM27 已被移除,已断开", kRed), 1);
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"通道 3 烧录中断", kRed), 1);
    EXPECT_LT(FindMessage(lines, L"断开"), FindMessage(lines, L"端口 COM27 已被移除,已断开"));

    // The operator looks at another port meanwhile; a device-tree change keeps it.
    SelectPort(L"COM26");
    dialog->Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(dialog->portCombo.GetText(), L"COM26");
    EXPECT_EQ(ConnectCaption(), L"连接");

    com27.Mark();
    mark = PaneLineCount();
    SendPortChange(*dialog, DBT_DEVICEARRIVAL, L"COM27");
    EXPECT_EQ(ConnectCaption(), L"断开");
    EXPECT_TRUE(dialog->serialPort.isOpen());
    EXPECT_EQ(dialog->portCombo.GetText(), L"COM27");
    lines = LinesFrom(mark);
    ASSERT_EQ(lines.size(), 2u);
    ExpectLine(dialog->notes, lines[0], L"连接", kGreen);
    ExpectLine(dialog->notes, lines[1], L"端口 COM27 已恢复,已重新连接", kGreen);
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(dialog->Workers().Running(), 0) << "no burn restarts by itself";
    EXPECT_EQ(com27.AllRequestsSinceMark(), 0);

    // A second arrival of the port changes nothing.
    mark = PaneLineCount();
    SendPortChange(*dialog, DBT_DEVICEARRIVAL, L"COM27");
    EXPECT_EQ(PaneLineCount(), mark);
    EXPECT_EQ(ConnectCaption(), L"断开");
}

// The last connection's port and rate are kept and chosen again after a scan, while
// the port is listed.
TEST_F(PanelTest, TheLastPortAndBaudRateAreChosenAfterAScan) {
    ScanPorts();
    SelectPort(L"COM27");
    SelectBaud(dialog->baudCombo, L"9600");
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开");
    EXPECT_EQ(settings->values[L"Port"], L"COM27");
    EXPECT_EQ(settings->values[L"BaudRate"], L"9600");
    ClickConnect();

    SelectPort(dialog->portCombo.GetLBText(0));
    SelectBaud(dialog->baudCombo, L"115200");
    ScanPorts();
    EXPECT_EQ(dialog->portCombo.GetText(), L"COM27");
    EXPECT_EQ(dialog->baudCombo.GetText(), L"9600");

    // A remembered port that is not listed leaves the first one chosen.
    settings->values[L"Port"] = L"COM99";
    ScanPorts();
    EXPECT_EQ(dialog->portCombo.GetCurSel(), 0);
}
