/*
 * Drives the real main window from a test and reads back what it shows. SetUp opens the window
 * over an in-memory settings store and an emptied records folder; a test then pumps messages and
 * reads the log pane through rich edit messages. Character positions tie the readers together:
 * ReadPaneLines gives each line its start, and ExpectLine turns that start into ranges for
 * RangeColour. A message box holds the thread in its own loop, so MessageBoxAnswerer works from a
 * timer on that same thread.
 */
#include "window_fixture.h"

#include <richedit.h>

#include <cstdio>
#include <cwctype>
#include <string>

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass waits at most 10 ms for input, so a done() that turns true without a message
    // arriving is still noticed.
    for (;;) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Tested after the queue is drained and before the deadline, so a condition met by the
        // last messages counts even when time has just run out.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool PumpDialogUntil(HWND dialog, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A true result means the dialog manager has already processed the message;
            // dispatching it again would deliver it twice.
            if (!::IsDialogMessageW(dialog, &message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

namespace {

std::wstring PaneText(const DCSNotes& notes) {
    const long positions = PanePositions(notes);
    // The extra element holds the terminating null, which cb below must count too, in bytes: 10
    // positions need 11 elements, 22 bytes.
    std::wstring text(static_cast<std::size_t>(positions) + 1, L'\0');
    GETTEXTEX request{};
    request.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    request.flags = GT_DEFAULT;  // line breaks as the single CR the control stores
    request.codepage = 1200;
    const LRESULT copied = notes.Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                                      reinterpret_cast<LPARAM>(text.data()));
    // The returned count leaves out the null, so this trims the terminator.
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

}  // namespace

long PanePositions(const DCSNotes& notes) {
    // Without GTL_USECRLF a line break counts as one position, which keeps this length in step
    // with the text PaneText fetches.
    GETTEXTLENGTHEX request{GTL_NUMCHARS | GTL_PRECISE, 1200};
    return static_cast<long>(notes.Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request)));
}

std::vector<PaneLine> ReadPaneLines(const DCSNotes& notes) {
    const std::wstring text = PaneText(notes);
    std::vector<PaneLine> lines;
    long start = 0;
    for (long i = 0; i < static_cast<long>(text.size()); ++i) {
        if (text[static_cast<std::size_t>(i)] == L'\r') {
            lines.push_back(
                {text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)),
                 start});
            // For "ab\rc\r" the lines are "ab" at 0 and "c" at 3, and start finishes at 5, the
            // text's size.
            start = i + 1;
        }
    }
    // Text after the last break is not among the returned lines, so it is reported here. An empty
    // pane passes and gives no lines.
    EXPECT_EQ(start, static_cast<long>(text.size())) << "the pane must end with a line break";
    return lines;
}

std::optional<COLORREF> RangeColour(const DCSNotes& notes, long start, long end) {
    // Selecting repaints the pane each time; the readings need no picture.
    notes.Send(WM_SETREDRAW, FALSE);
    // The format is read from the selection, so the range has to be selected first; it stays
    // selected afterwards.
    notes.SetSel(start, end);
    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    notes.Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    notes.Send(WM_SETREDRAW, TRUE);
    // The control clears CFM_COLOR in the mask when the selection mixes colours. Automatic colour
    // also gives nothing, because crTextColor then carries no explicit colour.
    if ((format.dwMask & CFM_COLOR) == 0 || (format.dwEffects & CFE_AUTOCOLOR) != 0) {
        return std::nullopt;
    }
    return format.crTextColor;
}

void ExpectLine(const DCSNotes& notes, const PaneLine& line, const std::wstring& message,
                COLORREF colour) {
    // A fatal check: it leaves the function before the fixed indices below could run past the
    // text. Nine is the stamp's 8 characters plus the space, so an empty message is allowed.
    ASSERT_GE(line.text.size(), 9u) << "line too short: " << ::testing::PrintToString(line.text);
    const std::wstring stamp = line.text.substr(0, 8);
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
        EXPECT_TRUE(std::iswdigit(stamp[i])) << "stamp " << ::testing::PrintToString(stamp);
    }
    EXPECT_EQ(stamp[2], L':');
    EXPECT_EQ(stamp[5], L':');
    EXPECT_EQ(line.text.substr(8), L" " + message);
    EXPECT_EQ(RangeColour(notes, line.start, line.start + 8), kBlue) << "stamp colour";
    const long messageStart = line.start + 9;
    // With start 20 and "12:34:56 Done" (13 characters), the stamp is [20, 28) and the message
    // with its break [29, 34). The colour of the space at 28 is not checked.
    const long lineEnd = line.start + static_cast<long>(line.text.size()) + 1;  // with break
    EXPECT_EQ(RangeColour(notes, messageStart, lineEnd), colour) << "message colour";
}

// Writes the screen's pixels under window as a 24-bit BMP.
bool SaveWindowPicture(HWND window, const wchar_t* path) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // GDI draws straight into the memory bits points to, so the batched drawing must be flushed
    // before that memory is written out.
    HBITMAP picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The old object is kept to be selected back at the end, since a bitmap must not be deleted
    // while a device context holds it.
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::GdiFlush();
    // BMP rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes, rounded up to
    // 304.
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + imageSize;
    bool written = false;
    if (FILE* out = _wfopen(path, L"wb"); out != nullptr) {
        written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, out) == 1 &&
                  std::fwrite(bits, imageSize, 1, out) == 1;
        std::fclose(out);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(picture);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return written;
}

std::optional<std::wstring> MemorySettingsStore::Read(const std::wstring& name) {
    const auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool MemorySettingsStore::Write(const std::wstring& name, const std::wstring& value) {
    values[name] = value;
    return true;
}

namespace {
// A timer callback gets no pointer of the caller's, so OnTimer finds its object here.
MessageBoxAnswerer* activeAnswerer = nullptr;  // the test thread's one answerer
}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(int answer, std::function<bool()> ready)
    : answer(answer), ready(std::move(ready)) {
    activeAnswerer = this;
    // Without a window the system picks the timer's id, and the destructor needs that id to stop
    // it.
    timer = ::SetTimer(nullptr, 0, 10, &MessageBoxAnswerer::OnTimer);
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    ::KillTimer(nullptr, timer);
    activeAnswerer = nullptr;
}

void CALLBACK MessageBoxAnswerer::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    // KillTimer does not remove timer messages already queued, so a tick can still arrive after
    // the destructor has cleared the pointer.
    if (activeAnswerer != nullptr) {
        activeAnswerer->Look();
    }
}

void MessageBoxAnswerer::Look() {
    // A message box is a dialog (#32770) with an owner and its text control (0xFFFF);
    // the main window has no owner, the statistics window no such control.
    struct Search {
        HWND box = nullptr;
    } search;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (::IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
                ::GetWindow(window, GW_OWNER) != nullptr &&
                ::GetDlgItem(window, 0xFFFF) != nullptr) {
                reinterpret_cast<Search*>(found)->box = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // The timer keeps ticking while an answered box closes; lastBox stops it being answered twice.
    // When ready() is false lastBox stays unchanged, so the next tick tries again.
    if (search.box == nullptr || search.box == lastBox || (ready && !ready())) {
        return;
    }
    lastBox = search.box;
    // The text is read before the answer is posted, while the box still exists; it is cut at 511
    // characters.
    wchar_t message[512] = {};
    ::GetDlgItemTextW(search.box, 0xFFFF, message, 512);  // the box's text control
    text = message;
    ++answered;
    ::PostMessageW(search.box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
}

void WindowTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    recordsFolder = std::filesystem::temp_directory_path() /
                    ("orvalen-ui-records-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     info->test_suite_name() + "." + info->name());
    std::error_code error;
    std::filesystem::remove_all(recordsFolder, error);
    auto store = std::make_unique<MemorySettingsStore>();
    // Taken before the store is moved into the window; it is valid only as long as dialog lives.
    settings = store.get();
    PrepareSettings(*store);
    dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
    dialog->records.SetFolder(recordsFolder);
    PrepareWindow(*dialog);
    ASSERT_TRUE(dialog->Create());
    ASSERT_NE(dialog->GetSafeHwnd(), nullptr);
    // The condition never holds, so this serves messages for the full 50 ms and lets the new
    // window settle.
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

void WindowTest::TearDown() {
    // The window is destroyed before its records folder is removed, with a short pump between them
    // for messages still queued.
    dialog.reset();
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    std::error_code error;
    std::filesystem::remove_all(recordsFolder, error);
}
