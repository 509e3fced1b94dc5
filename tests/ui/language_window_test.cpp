// The window in each language, from one table of expected texts: the captions of the
// main window and the About box, the texts fitting their controls, the system menu, and
// the log lines of a scan, a connect, a start-all against the simulated controller
// (COM26's scenario) with its batch summary, and a disconnect. A picture of each window is kept in
// artifacts/ui-sim-language-<zh|en>.bmp (and .png).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "channels/language.h"
#include "sim_window_fixture.h"
#include "ui/about_dlg.h"
#include "ui/console_language.h"
#include "ui/resource.h"

namespace {

// The expected texts of one language; the test body runs once for each row. The texts connect and
// disconnect serve twice, as the button's caption and as the pane's line.
struct LanguageTexts {
    Language language;
    std::vector<std::wstring> captions;  // shown by controls of the main window
    std::wstring connect;
    std::wstring disconnect;
    std::wstring startHint;
    std::wstring scanDone;
    std::wstring aboutItem;
    std::wstring aboutCaption;
    std::vector<std::wstring> aboutTexts;
    std::function<std::wstring(int)> succeeded;  // by channel number
    std::wstring channel7Failed;
    std::wstring channel9Refused;
    std::wstring batchSummary;  // up to the time it took
    bool latinOnly;             // no Chinese character anywhere
};

// Both rows describe the same simulated run: of 24 channels, 7 fails while programming and 9 is
// refused, which leaves the summary's 22 successes.
const LanguageTexts kLanguages[] = {
    {Language::Chinese,
     {L"端口管理", L"扫描端口", L"通道控制", L"通道1", L"通道24", L"一键全部启动"},
     L"连接",
     L"断开",
     L"在开始之前,先连接外设，扫描端口，然后连接...",
     L"扫描端口完成,请选择对应的端口,然后连接设备...",
     L"关于 Orvalen Terminal(&A)...",
     L"关于 Orvalen Terminal",
     {L"Orvalen Terminal，版本 1.0", L"确定"},
     [](int n) { return L"通道 " + std::to_wstring(n) + L" 烧录成功"; },
     L"通道 7 烧录失败",
     L"(短线)通道 9 失败:cmdError:Is Busy Now",
     L"批次完成: 成功 22, 失败 2 (烧录失败 1, 拒绝 1), 用时 ",
     false},
    {Language::English,
     {L"Serial port", L"Scan ports", L"Channels", L"Channel 1", L"Channel 24", L"Start all"},
     L"Connect",
     L"Disconnect",
     L"Before you start, connect the device, scan the ports, then connect...",
     L"Port scan finished. Choose the controller's port, then connect...",
     L"&About Orvalen Terminal...",
     L"About Orvalen Terminal",
     {L"Orvalen Terminal, version 1.0", L"OK"},
     [](int n) { return L"Channel " + std::to_wstring(n) + L" programming succeeded"; },
     L"Channel 7 programming failed",
     L"Channel 9 check failed: cmdError:Is Busy Now",
     L"Batch done: 22 succeeded, 2 failed (programming failed 1, refused 1), ",
     true},
};

// Widens byte by byte, which is right only for ASCII; here it gets the language word used in file
// names.
std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring WindowText(HWND window) {
    // The extra character is room for the terminating null. GetWindowTextW returns the length
    // without it, and the resize cuts the string to that, so an empty caption gives an empty
    // string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// EnumChildWindows also visits the children of children, so nested controls are included. The
// lambda captures nothing, as a Windows callback must, and gets the vector through the LPARAM.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM found) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

std::vector<std::wstring> TextsOf(const std::vector<HWND>& windows) {
    std::vector<std::wstring> texts;
    for (HWND window : windows) {
        texts.push_back(WindowText(window));
    }
    return texts;
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// For example, "通" is U+901A and falls in the first range, while the full-width comma is U+FF0C
// and falls in the last. ASCII punctuation inside a Chinese text does not count.
bool HasChinese(const std::wstring& text) {
    for (wchar_t c : text) {
        // CJK radicals, punctuation and ideographs; compatibility ideographs; full-width
        // forms such as "，".
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
            (c >= 0xFF00 && c <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// The caption of a button or a text control fits it on one line: with the margins
// of a button's edge, or of a group box's frame.
void ExpectTextFits(HWND control) {
    const std::wstring windowClass = ClassOf(control);
    std::wstring text = WindowText(control);
    if (text.empty() || (windowClass != L"Button" && windowClass != L"Static")) {
        return;
    }
    const LONG style = ::GetWindowLongW(control, GWL_STYLE);
    // SS_LEFT, SS_CENTER and SS_RIGHT are the types 0 to 2; only these go on to be measured.
    if (windowClass == L"Static" && (style & SS_TYPEMASK) > SS_RIGHT) {
        return;  // a picture
    }
    std::erase(text, L'&');  // a mnemonic's marker takes no room
    int margin = 0;
    if (windowClass == L"Button") {
        // The button types are values within the mask and not single bits, so the group box is
        // found by comparing the masked value. The margin covers both sides together: a group
        // caption 60 pixels wide needs a control of at least 76.
        margin = (style & BS_TYPEMASK) == BS_GROUPBOX ? 16 : 8;
    }
    // A fresh device context has the system font selected, so the control's own font must go in
    // before measuring. The old font is put back before the context is released.
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    RECT client{};
    ::GetClientRect(control, &client);
    // A client rectangle starts at 0, so its right edge is its width.
    EXPECT_LE(size.cx + margin, client.right)
        << "the text " << ::testing::PrintToString(text) << " of control "
        << ::GetDlgCtrlID(control) << " is " << size.cx << " pixels wide";
}

// The pixels of a 24-bit bottom-up BMP file (as SaveWindowPicture writes it), by row
// from the top; empty when the file cannot be read.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;

    COLORREF At(int x, int y) const {
        // BMP rows are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes of pixels and
        // a stride of 16.
        const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
        // The file holds the bottom row first, so y = 0 is the last row stored. Nothing checks the
        // range here: x and y must lie inside the picture.
        const std::size_t at =
            static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x) * 3;
        // The bytes of a pixel are stored blue, green, red.
        return RGB(bits[at + 2], bits[at + 1], bits[at]);
    }
    // Right and bottom are exclusive, as in any RECT. The pixels come row by row, so two regions
    // of the same size can be compared as whole vectors.
    std::vector<COLORREF> Region(const RECT& r) const {
        std::vector<COLORREF> pixels;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                pixels.push_back(At(x, y));
            }
        }
        return pixels;
    }
};

std::optional<Picture> ReadPicture(const std::wstring& path) {
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr) {
        return std::nullopt;
    }
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    Picture picture;
    // The order matters: the header's fields are looked at only after it has been read. A positive
    // height means that the rows run bottom-up, which At relies on.
    bool read = std::fread(&file, sizeof(file), 1, in) == 1 &&
                std::fread(&info, sizeof(info), 1, in) == 1 && info.biBitCount == 24 &&
                info.biHeight > 0;
    if (read) {
        picture.width = info.biWidth;
        picture.height = info.biHeight;
        // The size of the pixel data is what follows the offset in the file, row padding included.
        picture.bits.resize(file.bfSize - file.bfOffBits);
        // The offset is taken from the header, since the pixels need not follow the two headers
        // directly. Reading them as one block makes a file cut short a failure.
        read = std::fseek(in, static_cast<long>(file.bfOffBits), SEEK_SET) == 0 &&
               std::fread(picture.bits.data(), picture.bits.size(), 1, in) == 1;
    }
    std::fclose(in);
    return read ? std::optional<Picture>(std::move(picture)) : std::nullopt;
}

// A control's rectangle in the coordinates of its top-level window's picture.
RECT RectInWindow(HWND window, HWND control) {
    // The outer rectangle counts the frame and the title bar. A control at (130, 90) on the
    // screen, in a window at (100, 50), comes out at (30, 40).
    RECT outer{};
    RECT r{};
    ::GetWindowRect(window, &outer);
    ::GetWindowRect(control, &r);
    ::OffsetRect(&r, -outer.left, -outer.top);
    return r;
}

class LanguageWindowTest : public SimWindowTest {
  protected:
    // GoogleTest calls this even when a failed ASSERT has left the test early, so a case stopped
    // in English does not pass its language on to later tests.
    void TearDown() override {
        SimWindowTest::TearDown();
        UseLanguage(Language::Chinese);  // the default of every other test
    }
};

}  // namespace

// For each language the steps build on one another: the captions are read before connecting, the
// pane's line count is followed from step to step, and the picture is taken last, when the pane
// holds all its lines.
TEST_F(LanguageWindowTest, TheWindowShowsItsTextsAndLinesInTheChosenLanguage) {
    dialog.reset();  // opened in the default language by the fixture: each case opens its own
    ::CreateDirectoryW(L"artifacts", nullptr);
    std::map<Language, std::vector<COLORREF>> scanButtonPixels;
    for (const LanguageTexts& c : kLanguages) {
        const std::string word(LanguageWord(c.language));
        SCOPED_TRACE("language " + word);
        // The language is set before the window is made, so that its captions and its first line
        // already use it.
        UseLanguage(c.language);
        // A new in-memory store for each case keeps settings from one language out of the next.
        dialog =
            std::make_unique<COrvalenTerminalDlg>(nullptr, std::make_unique<MemorySettingsStore>());
        dialog->records.SetFolder(recordsFolder);
        ASSERT_TRUE(dialog->Create());
        HWND window = dialog->GetSafeHwnd();
        // The condition is never true, so this simply serves messages for 50 ms.
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));

        // Captions, and every text fits its control.
        const std::vector<HWND> controls = ChildrenOf(window);
        // These are copies taken before the connect; the check for Chinese characters near the end
        // uses them again.
        const std::vector<std::wstring> captions = TextsOf(controls);
        for (const std::wstring& caption : c.captions) {
            EXPECT_TRUE(Contains(captions, caption)) << ::testing::PrintToString(caption);
        }
        EXPECT_EQ(ConnectCaption(), c.connect);
        for (HWND control : controls) {
            ExpectTextFits(control);
        }
        // The menu returns its text with the "&" of the mnemonic, so the expected item contains it
        // too.
        wchar_t item[128] = {};
        ::GetMenuStringW(::GetSystemMenu(window, FALSE), IDM_ABOUTBOX, item, 128, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(item), c.aboutItem);

        // The About box.
        {
            // The block closes the About box before the port steps begin.
            CAboutDlg about(window);
            ASSERT_TRUE(about.Create());
            const std::vector<HWND> aboutControls = ChildrenOf(about.GetSafeHwnd());
            const std::vector<std::wstring> aboutTexts = TextsOf(aboutControls);
            EXPECT_EQ(WindowText(about.GetSafeHwnd()), c.aboutCaption);
            for (const std::wstring& text : c.aboutTexts) {
                EXPECT_TRUE(Contains(aboutTexts, text)) << ::testing::PrintToString(text);
            }
            for (HWND control : aboutControls) {
                ExpectTextFits(control);
            }
            if (c.latinOnly) {
                for (const std::wstring& text : aboutTexts) {
                    EXPECT_FALSE(HasChinese(text)) << ::testing::PrintToString(text);
                }
            }
            ::SetWindowPos(about.GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            // The box was just put on top of other windows so that nothing covers it; this gives
            // it time to paint before the picture is taken.
            PumpUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_TRUE(SaveWindowPicture(
                about.GetSafeHwnd(), (L"artifacts\\ui-sim-about-" + Wide(word) + L".bmp").c_str()));
        }

        // The port panel's lines, a start-all and a disconnect.
        ASSERT_EQ(PaneLineCount(), 1u);
        // The pane grows in known steps: the hint, the scan and the connect make 3 lines, and 24
        // job lines and the summary bring it to 28. LinesFrom takes the index of the first line
        // wanted, so each step looks only at its own.
        ExpectLine(dialog->notes, LinesFrom(0)[0], c.startHint, kGreen);
        ScanPorts();
        ASSERT_EQ(PaneLineCount(), 2u);
        ExpectLine(dialog->notes, LinesFrom(1)[0], c.scanDone, kOrange);
        SelectPort(L"COM26");
        ClickConnect();
        ASSERT_EQ(ConnectCaption(), c.disconnect);
        ASSERT_EQ(PaneLineCount(), 3u);
        // The line logged for a connect has the same text as the button had before the click,
        // while the button now offers the disconnect.
        ExpectLine(dialog->notes, LinesFrom(2)[0], c.connect, kGreen);

        Click(dialog->startAllButton);
        ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
        // The end of the jobs does not by itself show that their lines are in the pane, so the
        // count is waited for separately.
        ASSERT_TRUE(PumpUntil([&] { return PaneLineCount() == 3 + kChannelCount + 1; }))
            << "24 job lines and the batch summary";
        const std::vector<PaneLine> jobLines = LinesFrom(3);
        // The time stamp takes the first 9 characters, so finding the text at 9 means that the
        // message starts with it. The elapsed time after it varies and is not compared.
        EXPECT_EQ(jobLines.back().text.find(c.batchSummary), 9u)
            << ::testing::PrintToString(jobLines.back().text);
        // The range also skips the 9 characters of the time stamp. The summary is expected in
        // green even though two channels did not succeed.
        EXPECT_EQ(
            RangeColour(dialog->notes, jobLines.back().start + 9,
                        jobLines.back().start + static_cast<long>(jobLines.back().text.size())),
            kGreen);
        // The channels may finish in any order, so each expected line is counted and not looked up
        // by position; exactly one of each must be there.
        for (int i = 0; i < kChannelCount; ++i) {
            const int number = ChannelNumber(i);
            const std::wstring line = number == 7   ? c.channel7Failed
                                      : number == 9 ? c.channel9Refused
                                                    : c.succeeded(number);
            // Only the refused channel 9 is expected in red; the failed channel 7 has a green line
            // like the successes.
            EXPECT_EQ(CountMessages(dialog->notes, jobLines, line, number == 9 ? kRed : kGreen), 1)
                << ::testing::PrintToString(line);
        }
        const std::size_t beforeDisconnect = PaneLineCount();
        ClickConnect();
        EXPECT_EQ(ConnectCaption(), c.connect);
        ASSERT_EQ(PaneLineCount(), beforeDisconnect + 1);
        // Here too the line carries the caption the button had before the click.
        ExpectLine(dialog->notes, LinesFrom(beforeDisconnect)[0], c.disconnect, kGreen);
        if (c.latinOnly) {
            for (const std::wstring& text : captions) {
                EXPECT_FALSE(HasChinese(text)) << ::testing::PrintToString(text);
            }
            // Reads the whole pane, so lines that no check above names are covered as well.
            for (const PaneLine& line : LinesFrom(0)) {
                EXPECT_FALSE(HasChinese(line.text)) << ::testing::PrintToString(line.text);
            }
        }

        // The picture: on top of whatever else the display shows, painted afresh (reading
        // the pane's colours turned its drawing off and on), then read back.
        ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        // RedrawWindow was called without RDW_UPDATENOW, so it only marks the window for painting;
        // the painting happens while messages are served here.
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // let it paint
        const std::wstring path = L"artifacts\\ui-sim-language-" + Wide(word) + L".bmp";
        ASSERT_TRUE(SaveWindowPicture(window, path.c_str()));
        ::SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        const std::optional<Picture> picture = ReadPicture(path);
        ASSERT_TRUE(picture.has_value());
        const RECT startAll = RectInWindow(window, dialog->startAllButton.GetSafeHwnd());
        // A point 4 pixels in from the corner avoids the button's edge and its centred caption.
        // The colour shows that the picture really holds the painted window.
        EXPECT_EQ(picture->At(startAll.left + 4, startAll.top + 4), RGB(0, 219, 0))
            << "the start-all button's face in the picture";
        scanButtonPixels[c.language] =
            picture->Region(RectInWindow(window, dialog->scanButton.GetSafeHwnd()));

        // Without this reset the next case would build its window while this one was still open,
        // since the new dialog is made before the pointer lets go of the old one.
        dialog.reset();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    // Both entries are filled by now, as a failed ASSERT in the loop would have left the test.
    // Equal pixels would mean that the caption did not change on the screen, whatever the
    // control's text says.
    EXPECT_NE(scanButtonPixels[Language::Chinese], scanButtonPixels[Language::English])
        << "the pictures should show the scan button's caption in each language";
}
