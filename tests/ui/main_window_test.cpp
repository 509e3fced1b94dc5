// The main window as it opens: log pane, port panel, channel grid, system menu and
// About box; and a picture of it for the build's artefacts.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "ui/resource.h"
#include "ui/time_of_day.h"
#include "ui/wnd/resource_string.h"
#include "window_fixture.h"

namespace {

// Colour of the picture's top-left pixel: every indicator picture is a plain field.
COLORREF BackgroundOf(HBITMAP bitmap) {
    // GDI reads a bitmap's pixels through a memory DC that has it selected.
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    // The sample is taken at (1, 1). The bitmap is then deselected and not deleted, since it still
    // belongs to the caller's side.
    const COLORREF colour = ::GetPixel(dc, 1, 1);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return colour;
}

}  // namespace

TEST_F(WindowTest, OpensWithHintBaudRateAndUnknownChannels) {
    const auto lines = ReadPaneLines(dialog->notes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(dialog->notes.LineCount(), 1);
    // The resource text is checked against the literal first, so a wrong string table and a wrong
    // pane line fail separately.
    EXPECT_EQ(LoadResourceString(IDS_START_HINT), L"在开始之前,先连接外设，扫描端口，然后连接...");
    ExpectLine(dialog->notes, lines[0], LoadResourceString(IDS_START_HINT), kGreen);

    const std::vector<std::wstring> rates = {L"4800",  L"9600",  L"14400", L"19200",
                                             L"38400", L"57600", L"115200"};
    ASSERT_EQ(dialog->baudCombo.GetCount(), static_cast<int>(rates.size()));
    for (int i = 0; i < dialog->baudCombo.GetCount(); ++i) {
        EXPECT_EQ(dialog->baudCombo.GetLBText(i), rates[static_cast<std::size_t>(i)]) << i;
    }
    // Index 6, counted from zero, is 115200, the last rate in the list.
    EXPECT_EQ(dialog->baudCombo.GetCurSel(), 6);
    EXPECT_EQ(dialog->portCombo.GetCount(), 0);
    // With no ports listed there is nothing to select, which a combo box reports as -1.
    EXPECT_EQ(dialog->portCombo.GetCurSel(), -1);
    EXPECT_EQ(dialog->connectButton.GetText(), L"连接");
    EXPECT_EQ(dialog->scanButton.GetText(), L"扫描端口");
    EXPECT_EQ(dialog->startAllButton.GetText(), L"一键全部启动");
    EXPECT_NE(dialog->appIcon, nullptr);

    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel index " << i);
        EXPECT_EQ(dialog->channelButtons[i].GetText(), L"通道" + std::to_wstring(i + 1));
        EXPECT_TRUE(dialog->channelButtons[i].IsWindowEnabled());
        HBITMAP shown = dialog->channelIndicators[i].GetBitmap();
        ASSERT_NE(shown, nullptr);
        BITMAP form{};
        ASSERT_NE(::GetObjectW(shown, sizeof(form), &form), 0);
        EXPECT_EQ(form.bmWidth, 87);
        EXPECT_EQ(form.bmHeight, 60);
        EXPECT_EQ(BackgroundOf(shown), RGB(124, 124, 124));  // CHANNEL_UNKNOWN
    }
}

namespace {

// The dialog's child whose text is text; nullptr when there is none.
HWND ChildWithText(HWND parent, const std::wstring& text) {
    // EnumChildWindows hands its callback a single LPARAM, so the text sought and the result
    // travel together in one struct.
    struct Search {
        const std::wstring* text;
        HWND found;
    } search{&text, nullptr};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            // At most 63 characters and the terminator are read, so a longer text could never
            // match.
            wchar_t buffer[64] = {};
            ::GetWindowTextW(child, buffer, 64);
            if (*s->text == buffer) {
                s->found = child;
                // FALSE ends the enumeration at the first match; without a match, found keeps its
                // nullptr.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The rectangle is in screen coordinates, so those of different child windows can be compared
// directly.
RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

}  // namespace

// The picture that shows channel n's state sits right above the button labelled
// "通道n": found by the button's text and the window's geometry, not by the table of
// control IDs the code uses.
TEST_F(WindowTest, EachIndicatorSitsRightAboveItsChannelsButton) {
    // All buttons are located before any picture is checked, because each picture is compared with
    // every button.
    std::vector<RECT> buttons;
    for (int i = 0; i < kChannelCount; ++i) {
        HWND button = ChildWithText(dialog->GetSafeHwnd(), L"通道" + std::to_wstring(i + 1));
        ASSERT_NE(button, nullptr) << "no button labelled 通道" << i + 1;
        buttons.push_back(WindowRect(button));
    }
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel " << i + 1);
        const RECT indicator = WindowRect(dialog->channelIndicators[i].GetSafeHwnd());
        const RECT& button = buttons[static_cast<std::size_t>(i)];
        // The picture's middle is used instead of its bottom edge, so a small overlap with the
        // button below still counts as above.
        const LONG middle = (indicator.top + indicator.bottom) / 2;
        EXPECT_LE(std::abs(indicator.left - button.left), 4) << "not in the button's column";
        EXPECT_LT(middle, button.top) << "not above the button";
        // No other channel's button lies between the picture and this button.
        for (int j = 0; j < kChannelCount; ++j) {
            const RECT& other = buttons[static_cast<std::size_t>(j)];
            // Two horizontal spans overlap when each starts before the other ends; with strict
            // comparisons, edges that merely touch do not count.
            const bool sameColumn = other.left < indicator.right && indicator.left < other.right;
            const bool between = other.top > middle && other.top < button.top;
            // j != i leaves out the channel's own button, which would otherwise always match on
            // its equal top. Another button at that same height in the column is as wrong as one
            // in between.
            EXPECT_FALSE(j != i && sameColumn && (between || other.top == button.top))
                << "channel " << j + 1 << "'s button is nearer";
        }
    }
}

TEST_F(WindowTest, IndicatorPicturesHaveTheirStateColours) {
    const struct {
        ChannelState state;
        COLORREF background;
    } cases[] = {
        {CHANNEL_UNKNOWN, RGB(124, 124, 124)},    {CHANNEL_CONNECTED, RGB(34, 194, 76)},
        {CHANNEL_DISCONNECTED, RGB(202, 45, 45)}, {CHANNEL_BUSY, RGB(241, 204, 0)},
        {CHANNEL_SUCCEEDED, RGB(5, 211, 58)},     {CHANNEL_FAILED, RGB(255, 3, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << static_cast<int>(c.state));
        // The picture table is indexed by the state's own value, so reordering the states without
        // the pictures would fail here.
        HBITMAP image = dialog->channelStateImages[c.state];
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(BackgroundOf(image), c.background);
        dialog->SetChannelState(7, c.state);
        // Handles are compared, not colours: the indicator must show the very bitmap from the
        // table, which also tells similar greens and reds apart.
        EXPECT_EQ(dialog->channelIndicators[7].GetBitmap(), image);
    }
}

TEST_F(WindowTest, StartAllButtonShowsItsGreenFace) {
    // Draw the button into a bitmap of our own, as the dialog has it draw on screen.
    HWND button = dialog->startAllButton.GetSafeHwnd();
    RECT rect{};
    ::GetClientRect(button, &rect);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // The canvas is made from the screen's DC because a fresh memory DC holds a monochrome bitmap,
    // and a canvas compatible with that would lose the green.
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, rect.right, rect.bottom);
    HGDIOBJ old = ::SelectObject(memory, canvas);
    // An owner-drawn button is painted by its parent on WM_DRAWITEM, so the message is sent to the
    // dialog with our DC in it. itemState stays zero: not pressed, focused or disabled.
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = kStartAllButtonId;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = button;
    item.hDC = memory;
    item.rcItem = rect;
    ::SendMessageW(dialog->GetSafeHwnd(), WM_DRAWITEM, kStartAllButtonId,
                   reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(::GetPixel(memory, 6, 6), RGB(0, 219, 0));
    // The last column is right - 1, so right - 7 lies six pixels in from it, mirroring the (6, 6)
    // sample at the opposite corner.
    EXPECT_EQ(::GetPixel(memory, rect.right - 7, rect.bottom - 7), RGB(0, 219, 0));
    ::SelectObject(memory, old);
    ::DeleteObject(canvas);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

namespace {

// The About box, found, pictured and closed by a timer that its modal loop serves.
struct AboutProbe {
    HWND about = nullptr;
    HWND owner = nullptr;
    // Counts the ticks without a visible box, while ticksShown counts those with one; the first
    // limits the wait, the second times the picture.
    int ticks = 0;
    int ticksShown = 0;
};
// A timer procedure gets no user pointer, so the probe is reached through this global. It must be
// set before the timer starts and cleared only after the timer is killed.
AboutProbe* aboutProbe = nullptr;

void CALLBACK CloseAboutBox(HWND window, UINT, UINT_PTR id, DWORD) {
    // #32770 is the window class of system dialogs. The box is an owned top-level window, so
    // FindWindowW can find it by class and title.
    HWND about = ::FindWindowW(L"#32770", L"关于 Orvalen Terminal");
    if (about != nullptr && ::IsWindowVisible(about)) {
        aboutProbe->about = about;
        // The owner has to be read while the box exists; the test looks at it only after the box
        // is gone.
        aboutProbe->owner = ::GetWindow(about, GW_OWNER);
        // A few ticks for the box to be painted, then its picture, then close it.
        if (++aboutProbe->ticksShown == 8) {
            // The eighth visible tick comes about 200 ms after the box appears at 25 ms a tick.
            // IDOK is then posted, not sent, so this callback returns before the box handles it.
            SaveWindowPicture(about, L"ui-about.bmp");
            ::KillTimer(window, id);
            ::PostMessageW(about, WM_COMMAND, IDOK, 0);
        }
    } else if (++aboutProbe->ticks > 200) {  // never opened: stop looking
        ::KillTimer(window, id);
    }
}

}  // namespace

TEST_F(WindowTest, SystemMenuEndsWithRetryJobStatisticsAndAboutItemsAndAboutOpensTheAboutBox) {
    HWND window = dialog->GetSafeHwnd();
    // FALSE returns the window's own copy of the system menu; TRUE would reset it and drop the
    // added items.
    HMENU menu = ::GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = ::GetMenuItemCount(menu);
    // Items are addressed from the end, down to count - 5 for the separator, so fewer than five
    // would make that position negative.
    ASSERT_GE(count, 5);
    EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
    wchar_t text[128] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(count - 1), text, 128, MF_BYPOSITION);
    EXPECT_STREQ(text, L"关于 Orvalen Terminal(&A)...");
    // GetMenuItemInfoW needs cbSize filled in, and fMask limits the query to the item's type.
    MENUITEMINFOW separator{};
    separator.cbSize = sizeof(separator);
    separator.fMask = MIIM_FTYPE;
    // The retry, job and statistics items sit between the separator and About.
    EXPECT_EQ(::GetMenuItemID(menu, count - 2), static_cast<UINT>(IDM_STATISTICS));
    ::GetMenuStringW(menu, static_cast<UINT>(count - 2), text, 128, MF_BYPOSITION);
    EXPECT_STREQ(text, L"统计...\tF9");
    EXPECT_EQ(::GetMenuItemID(menu, count - 3), static_cast<UINT>(IDM_JOB));
    ::GetMenuStringW(menu, static_cast<UINT>(count - 3), text, 128, MF_BYPOSITION);
    EXPECT_STREQ(text, L"作业...\tF8");
    EXPECT_EQ(::GetMenuItemID(menu, count - 4), static_cast<UINT>(IDM_RETRY_FAILED));
    ::GetMenuStringW(menu, static_cast<UINT>(count - 4), text, 128, MF_BYPOSITION);
    EXPECT_STREQ(text, L"重试失败通道\tF7");
    ASSERT_TRUE(::GetMenuItemInfoW(menu, static_cast<UINT>(count - 5), TRUE, &separator));
    EXPECT_NE(separator.fType & MFT_SEPARATOR, 0u);

    // The command below blocks in the box's modal loop, so the probe and its timer must be in
    // place first; that loop serves the timer, which closes the box.
    AboutProbe probe;
    aboutProbe = &probe;
    ::SetTimer(window, 1, 25, &CloseAboutBox);
    ::SendMessageW(window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);  // returns when the box closes
    ::KillTimer(window, 1);
    aboutProbe = nullptr;
    EXPECT_NE(probe.about, nullptr) << "the About box did not open";
    EXPECT_EQ(probe.owner, window);
    // The box must be destroyed, not just hidden, while the main window lives on and its log gains
    // no line.
    EXPECT_FALSE(::IsWindow(probe.about));
    EXPECT_TRUE(::IsWindow(window));
    EXPECT_EQ(ReadPaneLines(dialog->notes).size(), 1u);
}

namespace {

// The colour at (x, y) from the top-left corner of a saved picture; CLR_INVALID when
// it cannot be read.
COLORREF PixelOfPictureFile(const wchar_t* path, int x, int y) {
    // LR_CREATEDIBSECTION keeps the file's own pixel format instead of converting it to the
    // display's, so the colour is read as saved. The loaded bitmap belongs to this function, which
    // deletes it.
    HBITMAP picture = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (picture == nullptr) {
        return CLR_INVALID;
    }
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, picture);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(picture);
    return colour;
}

}  // namespace

TEST_F(WindowTest, PictureOfTheWindowIsSaved) {
    HWND window = dialog->GetSafeHwnd();
    ::SetForegroundWindow(window);
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // A condition that never holds makes the pump serve messages for the full 500 ms, so
    // outstanding painting is done before the picture is taken.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(SaveWindowPicture(window, L"ui-window.bmp"));
    // The picture shows the window: the start-all button's green face where it sits.
    RECT windowRect{};
    RECT buttonRect{};
    ::GetWindowRect(window, &windowRect);
    ::GetWindowRect(dialog->startAllButton.GetSafeHwnd(), &buttonRect);
    // Both rectangles are in screen coordinates, so their difference is the button's place in a
    // picture that starts at the window's outer corner, title bar included. Six pixels further in
    // is the spot also sampled in the test of the button's face.
    EXPECT_EQ(PixelOfPictureFile(L"ui-window.bmp", buttonRect.left - windowRect.left + 6,
                                 buttonRect.top - windowRect.top + 6),
              RGB(0, 219, 0));
}

TEST(TimeOfDay, FormatsHoursMinutesSecondsWithLeadingZeros) {
    // The separator goes in as given, between the parts only: 12, 30, 1 with an empty one gives
    // 123001, and " - " keeps its spaces.
    const struct {
        WORD hour, minute, second;
        const wchar_t* separator;
        const wchar_t* expected;
    } cases[] = {
        {9, 5, 7, L":", L"09:05:07"},       {0, 0, 0, L":", L"00:00:00"},
        {23, 59, 59, L":", L"23:59:59"},    {12, 30, 1, L"", L"123001"},
        {7, 8, 9, L" - ", L"07 - 08 - 09"},
    };
    for (const auto& c : cases) {
        SYSTEMTIME time{};
        time.wHour = c.hour;
        time.wMinute = c.minute;
        time.wSecond = c.second;
        // Nearly a full second, which must be neither shown nor rounded up: 23:59:59.999 stays
        // 23:59:59.
        time.wMilliseconds = 999;
        EXPECT_EQ(FormatTimeOfDay(time, c.separator), c.expected)
            << "case " << ::testing::PrintToString(std::wstring(c.expected));
    }
}
