// Switched-off channels and the retry of failed ones against the simulated controller
// (COM26: channel 7's verdict is failed, channel 9's check is refused, every other
// channel succeeds). A channel's context menu, opened by a right-click on its button or
// its indicator, by Shift+F10 or by the menu key, switches it off and on; a switched-off
// channel shows its own picture and a greyed button, start-all leaves it alone and says
// so once, its button does nothing, the statistics window marks it, and the set comes
// back for the same station and port in a new window. The retry (F7, the system menu)
// starts exactly the channels whose last attempt failed, but for switched-off ones.
#include <windows.h>

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/record_line.h"
#include "records/socket_file.h"
#include "report/socket_insertions.h"
#include "sim_window_fixture.h"
#include "ui/channels_off.h"
#include "ui/resource.h"
#include "ui/statistics_dlg.h"
#include "ui/statistics_order.h"
#include "ui/statistics_text.h"
#include "ui/text_conversion.h"

namespace {

// Picks an item of the next context menu this thread shows, as the keyboard does: Down
// to the item (0: the first) and Enter, or Escape (item -1) to close it without a
// choice. Remembers the menu's item texts. From a thread timer, which the menu's own
// loop dispatches.
class MenuPicker {
  public:
    explicit MenuPicker(int item) : item(item) {
        active = this;
        timer = ::SetTimer(nullptr, 0, 20, &MenuPicker::OnTimer);
    }
    ~MenuPicker() {
        ::KillTimer(nullptr, timer);
        active = nullptr;
    }
    MenuPicker(const MenuPicker&) = delete;
    MenuPicker& operator=(const MenuPicker&) = delete;

    bool Seen() const { return seen; }
    const std::vector<std::wstring>& Items() const { return items; }

  private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        if (active != nullptr) {
            active->Look();
        }
    }

    void Look() {
        if (seen) {
            return;
        }
        HWND menuWindow = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM found) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(window, name, 16);
                if (::IsWindowVisible(window) && std::wstring(name) == L"#32768") {
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&menuWindow));
        if (menuWindow == nullptr) {
            return;
        }
        seen = true;
        if (auto menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0))) {
            for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
                wchar_t text[128] = {};
                ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
                items.emplace_back(text);
            }
        }
        std::vector<WPARAM> keys(static_cast<std::size_t>(item + 1), VK_DOWN);
        keys.push_back(item >= 0 ? VK_RETURN : VK_ESCAPE);
        for (WPARAM key : keys) {
            ::PostMessageW(menuWindow, WM_KEYDOWN, key, 0);
            ::PostMessageW(menuWindow, WM_KEYUP, key, 0);
        }
    }

    static inline MenuPicker* active = nullptr;
    int item;
    UINT_PTR timer = 0;
    bool seen = false;
    std::vector<std::wstring> items;
};

enum class MenuWay { RightClickButton, RightClickIndicator, ShiftF10, MenuKey };

const char* NameOf(MenuWay way) {
    switch (way) {
        case MenuWay::RightClickButton:
            return "right-click on the button";
        case MenuWay::RightClickIndicator:
            return "right-click on the indicator";
        case MenuWay::ShiftF10:
            return "Shift+F10";
        case MenuWay::MenuKey:
            return "the menu key";
    }
    return "";
}

void HoldShift(bool down) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    keys[VK_LSHIFT] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// A right-click at the centre of control, as the mouse gives it: to the control, or to
// the window under the point when the control lets clicks through (an indicator).
void RightClick(HWND control) {
    RECT bounds{};
    ::GetWindowRect(control, &bounds);
    POINT at{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    HWND target = control;
    if (::SendMessageW(control, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTTRANSPARENT) {
        target = ::GetParent(control);
    }
    ::ScreenToClient(target, &at);
    ::PostMessageW(target, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    ::PostMessageW(target, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

class ChannelSwitchTest : public SimWindowTest {
  protected:
    HWND Button(int channelIndex) const {
        return dialog->channelButtons[static_cast<std::size_t>(channelIndex)].GetSafeHwnd();
    }
    HWND Indicator(int channelIndex) const {
        return dialog->channelIndicators[static_cast<std::size_t>(channelIndex)].GetSafeHwnd();
    }
    HBITMAP Picture(int channelIndex) const {
        return reinterpret_cast<HBITMAP>(
            ::SendMessageW(Indicator(channelIndex), STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
    bool ButtonEnabled(int channelIndex) const {
        return ::IsWindowEnabled(Button(channelIndex)) != FALSE;
    }
    bool Off(int channelIndex) const {
        return dialog->ChannelsOff()[static_cast<std::size_t>(channelIndex)];
    }

    // Opens channelIndex's menu the given way and picks its first item (or closes it
    // with Escape); the menu's items, empty when no menu opened.
    std::vector<std::wstring> UseMenu(MenuWay way, int channelIndex, bool choose = true) {
        return UseMenuItem(way, channelIndex, choose ? 0 : -1);
    }
    // The same for the item given (0: the first; -1: Escape).
    std::vector<std::wstring> UseMenuItem(MenuWay way, int channelIndex, int item) {
        MenuPicker picker(item);
        HWND window = dialog->GetSafeHwnd();
        switch (way) {
            case MenuWay::RightClickButton:
                RightClick(Button(channelIndex));
                break;
            case MenuWay::RightClickIndicator:
                RightClick(Indicator(channelIndex));
                break;
            case MenuWay::ShiftF10:
            case MenuWay::MenuKey: {
                ::SetFocus(Button(channelIndex));
                const WPARAM key = way == MenuWay::ShiftF10 ? VK_F10 : VK_APPS;
                const UINT down = way == MenuWay::ShiftF10 ? WM_SYSKEYDOWN : WM_KEYDOWN;
                const UINT up = way == MenuWay::ShiftF10 ? WM_SYSKEYUP : WM_KEYUP;
                HoldShift(way == MenuWay::ShiftF10);
                ::PostMessageW(::GetFocus(), down, key, 0);
                ::PostMessageW(::GetFocus(), up, key, 0);
                break;
            }
        }
        // The menu's loop runs inside the message that opened it: served as the main
        // window's loop does until it has been seen and has closed.
        PumpDialogUntil(
            window, [&] { return picker.Seen(); }, std::chrono::seconds(5));
        PumpDialogUntil(
            window, [] { return false; }, std::chrono::milliseconds(100));
        HoldShift(false);
        return picker.Items();
    }

    std::wstring OffSetting() const {
        const auto found =
            settings->values.find(ChannelsOffSettingName(dialog->records.Station(), L"COM26"));
        return found == settings->values.end() ? L"(none)" : found->second;
    }
};

}  // namespace

// Each way into a channel's menu: its item switches the channel off (the off picture,
// a greyed button, a line, the per-user value) and, opened again, on (the picture the
// jobs gave it, the button back); Escape leaves everything as it was.
TEST_F(ChannelSwitchTest, EachWayIntoAChannelsMenuSwitchesItOffAndOn) {
    ConnectTo(L"COM26");
    const struct {
        MenuWay way;
        int channelIndex;
    } cases[] = {
        {MenuWay::RightClickButton, 4},
        {MenuWay::RightClickIndicator, 11},
        {MenuWay::ShiftF10, 0},
        {MenuWay::MenuKey, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NameOf(c.way));
        const std::wstring number = std::to_wstring(ChannelNumber(c.channelIndex));
        HBITMAP before = Picture(c.channelIndex);
        ASSERT_NE(before, dialog->ChannelOffImage());

        EXPECT_EQ(UseMenu(c.way, c.channelIndex, false).size(), 2u) << "Escape";
        EXPECT_FALSE(Off(c.channelIndex)) << "Escape chose nothing";
        EXPECT_EQ(Picture(c.channelIndex), before);

        std::size_t lines = PaneLineCount();
        EXPECT_EQ(UseMenu(c.way, c.channelIndex),
                  (std::vector<std::wstring>{L"停用通道 " + number, L"更换烧录座..."}));
        EXPECT_TRUE(Off(c.channelIndex));
        EXPECT_EQ(Picture(c.channelIndex), dialog->ChannelOffImage());
        EXPECT_FALSE(ButtonEnabled(c.channelIndex));
        EXPECT_EQ(
            CountMessages(dialog->notes, LinesFrom(lines), L"通道 " + number + L" 已停用", kOrange),
            1);
        EXPECT_EQ(OffSetting(), number);

        // A greyed button takes no focus from the keyboard, but a right-click on it, or
        // its indicator, still opens its menu.
        const MenuWay again =
            c.way == MenuWay::RightClickIndicator ? c.way : MenuWay::RightClickButton;
        lines = PaneLineCount();
        EXPECT_EQ(UseMenu(again, c.channelIndex),
                  (std::vector<std::wstring>{L"启用通道 " + number, L"更换烧录座..."}));
        EXPECT_FALSE(Off(c.channelIndex));
        EXPECT_EQ(Picture(c.channelIndex), dialog->channelStateImages[CHANNEL_UNKNOWN]);
        EXPECT_TRUE(ButtonEnabled(c.channelIndex));
        EXPECT_EQ(
            CountMessages(dialog->notes, LinesFrom(lines), L"通道 " + number + L" 已启用", kOrange),
            1);
        EXPECT_EQ(OffSetting(), L"");
    }
}

// Start-all burns every channel but the switched-off ones, whose controller hears
// nothing of them, and says once which are off; their indicators keep the off picture;
// a switched-off channel's button does nothing even when its command arrives; the
// statistics window's table marks them.
TEST_F(ChannelSwitchTest, StartAllLeavesSwitchedOffChannelsAloneAndSaysSoOnce) {
    ConnectTo(L"COM26");
    dialog->SwitchChannel(4, true);
    dialog->SwitchChannel(11, true);
    com26.Mark();
    const std::size_t before = PaneLineCount();
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
    const std::vector<PaneLine> lines = LinesFrom(before);
    EXPECT_EQ(CountMessages(dialog->notes, lines, L"通道 5, 12 已停用", kOrange), 1);
    EXPECT_EQ(CountLinesBeginning(lines, L"通道 5, 12 已停用"), 1) << "once per press";
    for (int i = 0; i < kChannelCount; ++i) {
        const std::string channel = "ch=" + std::to_string(ChannelNumber(i));
        const bool off = i == 4 || i == 11;
        SCOPED_TRACE(channel);
        EXPECT_EQ(com26.RequestsSinceMark("CHECK " + channel), off ? 0 : 1);
        // Channel 9's check is refused: it is never started.
        EXPECT_EQ(com26.RequestsSinceMark("START " + channel), off || i == 8 ? 0 : 1);
    }
    EXPECT_EQ(Picture(4), dialog->ChannelOffImage());
    EXPECT_EQ(Picture(11), dialog->ChannelOffImage());
    EXPECT_EQ(StateOfImage(*dialog, Picture(0)), CHANNEL_SUCCEEDED);
    EXPECT_FALSE(ButtonEnabled(4));
    EXPECT_TRUE(ButtonEnabled(0));
    // For people to look at: channels 5 and 12 crossed out after a start-all.
    SaveWindowPicture(dialog->GetSafeHwnd(), L"ui-sim-channels-off.bmp");

    // The button's command itself, as a stray click would send it: nothing starts.
    com26.Mark();
    const std::size_t beforeButton = PaneLineCount();
    ::SendMessageW(dialog->GetSafeHwnd(), WM_COMMAND,
                   MAKEWPARAM(kChannelControls[4].buttonId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Button(4)));
    EXPECT_EQ(dialog->workers.Running(), 0);
    EXPECT_EQ(PaneLineCount(), beforeButton);

    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    CStatisticsDlg* window = dialog->statistics.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        return window->table.GetItemText(4, kColumnChannel) == L"5 (停用)";
    })) << NarrowText(window->table.GetItemText(4, kColumnChannel), CP_UTF8);
    EXPECT_EQ(window->table.GetItemText(11, kColumnChannel), L"12 (停用)");
    EXPECT_EQ(window->table.GetItemText(3, kColumnChannel), L"4");
    dialog->SwitchChannel(4, false);
    EXPECT_TRUE(PumpUntil([&] { return window->table.GetItemText(4, kColumnChannel) == L"5"; }));
    EXPECT_EQ(com26.AllRequestsSinceMark(), 0);
}

// The set belongs to the station and the port: a new window over the same per-user
// values shows it at once (the last port), keeps it when it connects there and starts
// none of it; another port has a set of its own.
TEST_F(ChannelSwitchTest, TheSwitchedOffChannelsComeBackInANewWindowForTheirPort) {
    ConnectTo(L"COM26");
    dialog->SwitchChannel(2, true);
    dialog->SwitchChannel(19, true);
    const std::map<std::wstring, std::wstring> remembered = settings->values;
    dialog.reset();

    auto store = std::make_unique<MemorySettingsStore>();
    store->values = remembered;
    settings = store.get();
    dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
    dialog->records.SetFolder(recordsFolder);
    ASSERT_TRUE(dialog->Create());
    for (int i = 0; i < kChannelCount; ++i) {
        const bool off = i == 2 || i == 19;
        SCOPED_TRACE(i);
        EXPECT_EQ(Off(i), off);
        EXPECT_EQ(Picture(i) == dialog->ChannelOffImage(), off);
        EXPECT_EQ(ButtonEnabled(i), !off);
    }

    ConnectTo(L"COM26");
    EXPECT_TRUE(Off(2) && Off(19));
    com26.Mark();
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
    EXPECT_EQ(com26.RequestsSinceMark("CHECK ch=3"), 0);
    EXPECT_EQ(com26.RequestsSinceMark("CHECK ch=20"), 0);
    EXPECT_EQ(com26.RequestsSinceMark("CHECK ch=4"), 1);

    ClickConnect();  // disconnects
    SelectPort(L"COM27");
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开");
    EXPECT_TRUE(dialog->ChannelsOff().none()) << "COM27 has no switched-off channel";
    EXPECT_TRUE(ButtonEnabled(2));
    EXPECT_NE(Picture(2), dialog->ChannelOffImage());
}

// The retry after a start-all: nothing failed yet says so and starts nothing; then
// exactly channels 7 (failed) and 9 (refused) are tried again, by F7 or the system
// menu; a switched-off failed channel is named and left out, and with every failed
// channel off nothing starts.
TEST_F(ChannelSwitchTest, RetryStartsExactlyTheChannelsWhoseLastAttemptFailed) {
    ConnectTo(L"COM26");
    std::size_t before = PaneLineCount();
    com26.Mark();
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_RETRY_FAILED, 0);
    EXPECT_EQ(
        CountMessages(dialog->notes, LinesFrom(before), L"没有要重试的失败通道, 未启动", kOrange),
        1);
    EXPECT_EQ(dialog->workers.Running(), 0);

    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));

    const struct {
        const char* name;
        std::vector<int> switchedOff;  // channel indices switched off before the retry
        bool byKey;                    // F7, else the system menu
        std::set<int> tried;           // channel numbers the controller hears of
        std::vector<std::wstring> lines;
    } cases[] = {
        {"both failed channels, by F7", {}, true, {7, 9}, {L"重试失败通道 7, 9"}},
        {"one switched off, by the menu", {6}, false, {9}, {L"通道 7 已停用", L"重试失败通道 9"}},
        {"both switched off",
         {6, 8},
         true,
         {},
         {L"通道 7, 9 已停用", L"没有要重试的失败通道, 未启动"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i : c.switchedOff) {
            dialog->SwitchChannel(i, true);
        }
        com26.Mark();
        before = PaneLineCount();
        if (c.byKey) {
            ::SetFocus(dialog->startAllButton.GetSafeHwnd());
            ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_F7, 0);
            ::PostMessageW(::GetFocus(), WM_KEYUP, VK_F7, 0);
            PumpDialogUntil(dialog->GetSafeHwnd(), [&] { return PaneLineCount() > before; });
        } else {
            ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_RETRY_FAILED, 0);
        }
        ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(60)));
        const std::vector<PaneLine> lines = LinesFrom(before);
        for (std::size_t n = 0; n < c.lines.size(); ++n) {
            ASSERT_GT(lines.size(), n);
            ExpectLine(dialog->notes, lines[n], c.lines[n], kOrange);
        }
        for (int n = 1; n <= kChannelCount; ++n) {
            const std::string channel = "ch=" + std::to_string(n);
            SCOPED_TRACE(channel);
            EXPECT_EQ(com26.RequestsSinceMark("CHECK " + channel), c.tried.count(n) ? 1 : 0);
            EXPECT_EQ(com26.RequestsSinceMark("START " + channel),
                      n == 7 && c.tried.count(n) ? 1 : 0);
        }
        // Both still failed: the next case finds them failed again.
        for (int i : c.switchedOff) {
            dialog->SwitchChannel(i, false);
        }
    }
}

namespace {

// Scrolls the table sideways until the column is in view (the socket's is the last).
void ShowColumn(const CListView& table, int column) {
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    ::SendMessageW(table.GetSafeHwnd(), LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    RECT client{};
    ::GetClientRect(table.GetSafeHwnd(), &client);
    if (cell.right > client.right) {
        ::SendMessageW(table.GetSafeHwnd(), LVM_SCROLL, cell.right - client.right + 4, 0);
    }
}

// Clicks the header of the table's column, as the mouse does (the column in view).
void ClickHeader(CStatisticsDlg& window, int column) {
    ShowColumn(window.table, column);
    const HWND header =
        reinterpret_cast<HWND>(::SendMessageW(window.table.GetSafeHwnd(), LVM_GETHEADER, 0, 0));
    RECT item{};
    ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                   reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(header, WM_LBUTTONUP, 0, at);
}

// The colour the table shows near the left edge of a cell (right-aligned numbers leave
// it to the background), drawn afresh first.
COLORREF CellBackground(const CListView& table, int item, int column) {
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    ::SendMessageW(table.GetSafeHwnd(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(item),
                   reinterpret_cast<LPARAM>(&cell));
    ::RedrawWindow(table.GetSafeHwnd(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = ::GetDC(table.GetSafeHwnd());
    const COLORREF colour = ::GetPixel(dc, cell.left + 4, (cell.top + cell.bottom) / 2);
    ::ReleaseDC(table.GetSafeHwnd(), dc);
    return colour;
}

// The sockets against a life of 100 (the command line's; the per-user value says 1,000),
// over a records folder for this station and COM26 whose day file of yesterday holds
// channel 5's 95 insertions (and 3 rows not connected, no insertions), channel 6's 100,
// and channel 7's 150 before its socket's replacement (sockets.csv, an hour ago). The
// job's operator is OP.
class SocketLifeTest : public ChannelSwitchTest {
  protected:
    static constexpr std::uint64_t kLife = 100;

    void PrepareSettings(MemorySettingsStore& store) override {
        store.values[L"SocketLife"] = L"1000";
        store.values[L"Operator"] = L"OP";
    }
    void PrepareWindow(COrvalenTerminalDlg& window) override { window.SetSocketLifeOption(kLife); }

    void SetUp() override {
        ChannelSwitchTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const std::string station = dialog->records.Station();
        std::filesystem::create_directories(recordsFolder / "records");
        const auto yesterday = std::chrono::system_clock::now() - std::chrono::hours(24);
        std::string csv = kRecordFileStart;
        std::uint64_t number = 0;
        const auto add = [&](int channelIndex, JobOutcome outcome, int times) {
            for (int i = 0; i < times; ++i) {
                JobResult result;
                result.channelIndex = channelIndex;
                result.outcome = outcome;
                result.step = JobStep::Status;
                result.started = yesterday;
                result.ended = yesterday;
                csv += RecordLine(++number, result, AttemptContext{station, "COM26", 115200});
            }
        };
        add(4, JobOutcome::Succeeded, 90);
        add(4, JobOutcome::Failed, 5);
        add(4, JobOutcome::NotConnected, 3);
        add(5, JobOutcome::Succeeded, 100);
        add(6, JobOutcome::Succeeded, 150);
        std::ofstream(recordsFolder / "records" / (DayName(ToLocalTime(yesterday)) + ".csv"),
                      std::ios::binary)
            << csv;
        std::ofstream(recordsFolder / "records" / kSocketFileName, std::ios::binary)
            << kSocketFileStart
            << SocketReplacementLine(
                   SocketReplacementRow{std::chrono::system_clock::now() - std::chrono::hours(1),
                                        station, "COM26", 6, "", 150});
    }

    // Connects to COM26 and waits until its sockets are counted.
    void ConnectAndCount() {
        ConnectTo(L"COM26");
        ASSERT_TRUE(PumpUntil([&] {
            const ChannelSockets::Figures figures = dialog->statistics.SocketFigures();
            return figures.port == "COM26" && !figures.counting;
        }));
        PumpDialogUntil(
            dialog->GetSafeHwnd(), [] { return false; }, std::chrono::milliseconds(100));
    }

    std::uint64_t Insertions(int channelIndex) const {
        return dialog->statistics.SocketFigures()
            .insertions[static_cast<std::size_t>(channelIndex)];
    }
    bool SocketMarked(int channelIndex) const {
        return dialog->statistics.Marks().SocketMarked(channelIndex);
    }
    int AllLinesBeginning(const std::wstring& text) const {
        return CountLinesBeginning(LinesFrom(0), text);
    }
};

const std::wstring kChannel6AtLife =
    L"通道 6 烧录座已达寿命 (100 / 100 次): 未启动; 请更换烧录座并用 通道菜单的 "
    L"\"更换烧录座...\" 确认";

}  // namespace

// The count is the record's (not connected is no insertion, a replacement starts from 0);
// from 90 % a socket's indicator has its mark, not the failure frame, and the pane a line
// once that day; at the life start-all and the channel's button leave the channel alone
// (its controller hears nothing of it) with a line saying to replace it, and the others
// burn and count on.
TEST_F(SocketLifeTest, NearTheLifeAMarkAndALineOnceAtTheLifeNoStart) {
    EXPECT_EQ(dialog->SocketLife(), kLife) << "the command line wins over SocketLife";
    ConnectAndCount();
    const struct {
        int channelIndex;
        std::uint64_t insertions;
        bool marked;
        bool atLife;
    } sockets[] = {
        {4, 95, true, false},
        {5, 100, true, true},
        {6, 0, false, false},
        {0, 0, false, false},
    };
    for (const auto& c : sockets) {
        SCOPED_TRACE(ChannelNumber(c.channelIndex));
        EXPECT_EQ(Insertions(c.channelIndex), c.insertions);
        EXPECT_EQ(SocketMarked(c.channelIndex), c.marked);
        EXPECT_FALSE(dialog->statistics.Marks().Marked(c.channelIndex)) << "no failure frame";
        EXPECT_EQ(dialog->SocketsAtLifeNow()[static_cast<std::size_t>(c.channelIndex)], c.atLife);
    }
    const std::vector<PaneLine> opened = LinesFrom(0);
    EXPECT_EQ(CountMessages(dialog->notes, opened, L"通道 5 烧录座已用 95 / 100 次", kOrange), 1);
    EXPECT_EQ(CountMessages(dialog->notes, opened, L"通道 6 烧录座已用 100 / 100 次", kOrange), 1);
    EXPECT_EQ(AllLinesBeginning(L"通道 7 烧录座"), 0);
    // For people to look at: channels 5 and 6 with the socket's corner.
    SaveWindowPicture(dialog->GetSafeHwnd(), L"ui-sim-socket-life.bmp");

    com26.Mark();
    std::size_t before = PaneLineCount();
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
    ASSERT_TRUE(PumpUntil([&] { return Insertions(4) == 96; }));
    PumpDialogUntil(
        dialog->GetSafeHwnd(), [] { return false; }, std::chrono::milliseconds(200));
    std::vector<PaneLine> lines = LinesFrom(before);
    EXPECT_EQ(CountMessages(dialog->notes, lines, kChannel6AtLife, kRed), 1);
    EXPECT_EQ(CountLinesBeginning(lines, L"通道 6 仍在烧录"), 0);
    EXPECT_EQ(com26.RequestsSinceMark("CHECK ch=6"), 0);
    EXPECT_EQ(com26.RequestsSinceMark("START ch=6"), 0);
    EXPECT_EQ(com26.RequestsSinceMark("START ch=5"), 1);
    EXPECT_EQ(com26.RequestsSinceMark("START ch=1"), 1);
    EXPECT_EQ(Insertions(5), 100u);
    EXPECT_EQ(Insertions(6), 1u);
    EXPECT_EQ(AllLinesBeginning(L"通道 5 烧录座已用"), 1) << "once a day";
    EXPECT_EQ(AllLinesBeginning(L"通道 6 烧录座已用"), 1) << "once a day";

    // The channel's button, and its command as a stray click sends it: the line, no start.
    com26.Mark();
    before = PaneLineCount();
    Click(dialog->channelButtons[5]);
    EXPECT_EQ(dialog->workers.Running(), 0);
    EXPECT_EQ(CountMessages(dialog->notes, LinesFrom(before), kChannel6AtLife, kRed), 1);
    PumpDialogUntil(
        dialog->GetSafeHwnd(), [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(com26.AllRequestsSinceMark(), 0);

    // The statistics window's table: each channel's insertions against the life, the
    // totals row without.
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    CStatisticsDlg* window = dialog->statistics.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        return window->table.GetItemText(4, kColumnSocket) == L"96 / 100";
    })) << NarrowText(window->table.GetItemText(4, kColumnSocket), CP_UTF8);
    EXPECT_EQ(window->table.GetItemText(5, kColumnSocket), L"100 / 100");
    EXPECT_EQ(window->table.GetItemText(6, kColumnSocket), L"1 / 100");
    EXPECT_EQ(window->table.GetItemText(0, kColumnSocket), L"1 / 100");
    EXPECT_EQ(window->table.GetItemText(kChannelCount, kColumnSocket), L"");

    // Its header clicked, the column orders the channels as the yield's does, the most
    // used socket first: the one at its life in red, the one near it in orange, the rest
    // unmarked; the totals stay last. Clicked again, the channels' order comes back.
    ClickHeader(*window, kColumnSocket);
    EXPECT_EQ(window->OrderColumn(), kColumnSocket);
    EXPECT_EQ(window->table.GetItemText(0, kColumnSocket), L"100 / 100");
    EXPECT_EQ(window->table.GetItemText(1, kColumnSocket), L"96 / 100");
    EXPECT_EQ(window->table.GetItemText(2, kColumnSocket), L"1 / 100");
    EXPECT_EQ(window->table.GetItemText(2, kColumnChannel), L"1");
    EXPECT_EQ(window->table.GetItemText(kChannelCount, kColumnSocket), L"");
    const struct {
        int item;
        CellMark mark;
        COLORREF back;
    } cells[] = {{0, CellMark::kStop, CStatisticsDlg::kStopBack},
                 {1, CellMark::kWarn, CStatisticsDlg::kWarnBack},
                 {2, CellMark::kNone, ::GetSysColor(COLOR_WINDOW)}};
    for (const auto& c : cells) {
        EXPECT_EQ(window->ShownMark(c.item, kColumnSocket), c.mark) << "item " << c.item;
        EXPECT_EQ(CellBackground(window->table, c.item, kColumnSocket), c.back)
            << "item " << c.item;
        EXPECT_EQ(CellBackground(window->table, c.item, kColumnRun), ::GetSysColor(COLOR_WINDOW))
            << "item " << c.item << ": only the socket's cell";
    }
    SaveWindowPicture(window->GetSafeHwnd(), L"ui-sim-statistics-sockets.bmp");
    ClickHeader(*window, kColumnSocket);
    EXPECT_EQ(window->OrderColumn(), kColumnChannel);
    EXPECT_EQ(window->table.GetItemText(4, kColumnSocket), L"96 / 100");
    EXPECT_EQ(window->table.GetItemText(0, kColumnChannel), L"1");
}

// The menu's "更换烧录座..." (Shift+F10, Down twice, Enter) asks first: No records nothing;
// Yes appends the row (this station, COM26, channel 6, the job's operator, the count
// before) and starts the count again from 0, lifting the mark and the block: the channel
// then starts.
TEST_F(SocketLifeTest, TheSocketReplacedMenuItemAsksRecordsTheRowAndTheChannelStartsAgain) {
    ConnectAndCount();
    const std::filesystem::path socketFile = recordsFolder / "records" / kSocketFileName;
    {
        MessageBoxAnswerer no(IDNO);
        const std::size_t before = PaneLineCount();
        UseMenuItem(MenuWay::ShiftF10, 5, 1);
        EXPECT_EQ(no.Answered(), 1);
        EXPECT_EQ(no.Text(), L"通道 6 的烧录座已更换吗?\n\n已用 100 次; 确认后从 0 重新计数。");
        EXPECT_EQ(PaneLineCount(), before);
        EXPECT_EQ(
            ReadSocketReplacements(*PlatformReportFiles(), recordsFolder / "records").rows.size(),
            1u);
        EXPECT_TRUE(dialog->SocketsAtLifeNow()[5]);
    }
    {
        MessageBoxAnswerer yes(IDYES);
        const std::size_t before = PaneLineCount();
        UseMenuItem(MenuWay::ShiftF10, 5, 1);
        EXPECT_EQ(yes.Answered(), 1);
        EXPECT_EQ(CountMessages(dialog->notes, LinesFrom(before),
                                L"通道 6 烧录座已更换 (更换前 100 次)", kOrange),
                  1);
    }
    const SocketReplacements replaced =
        ReadSocketReplacements(*PlatformReportFiles(), recordsFolder / "records");
    ASSERT_EQ(replaced.rows.size(), 2u);
    const SocketReplacement& row = replaced.rows.back();
    EXPECT_EQ(row.socket, (SocketKey{dialog->records.Station(), "COM26", 6}));
    EXPECT_EQ(row.operatorName, "OP");
    EXPECT_EQ(row.insertionsBefore, 100u);
    EXPECT_EQ(Insertions(5), 0u);
    EXPECT_FALSE(SocketMarked(5));
    EXPECT_FALSE(dialog->SocketsAtLifeNow()[5]);

    com26.Mark();
    const std::size_t before = PaneLineCount();
    Click(dialog->channelButtons[5]);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(60)));
    EXPECT_EQ(com26.RequestsSinceMark("START ch=6"), 1);
    EXPECT_EQ(CountLinesBeginning(LinesFrom(before), L"通道 6 烧录座已达寿命"), 0);
    EXPECT_TRUE(PumpUntil([&] { return Insertions(5) == 1; }));
}

// Without a life nothing needs the sockets' figures at a connection: they are not counted
// then (a year of records would keep both cores busy for nothing), only once the
// statistics window opens, whose column shows the insertions alone.
TEST_F(ChannelSwitchTest, WithoutALifeTheSocketsAreCountedOnlyForTheStatisticsWindow) {
    ASSERT_EQ(dialog->SocketLife(), 0u);
    ConnectTo(L"COM26");
    PumpDialogUntil(
        dialog->GetSafeHwnd(), [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(dialog->statistics.SocketFigures().port, "");
    EXPECT_FALSE(dialog->statistics.SocketFigures().counting);

    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    CStatisticsDlg* window = dialog->statistics.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        const ChannelSockets::Figures figures = dialog->statistics.SocketFigures();
        return figures.port == "COM26" && !figures.counting;
    }));
    EXPECT_TRUE(PumpUntil([&] { return window->table.GetItemText(0, kColumnSocket) == L"0"; }))
        << NarrowText(window->table.GetItemText(0, kColumnSocket), CP_UTF8);
}
