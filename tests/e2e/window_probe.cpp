// e2e_probe: looks at the running console from outside, as the end-to-end driver needs
// it. It runs in the console's Wine prefix (same wineserver), finds the main window by
// its caption and prints what an operator sees, as UTF-8 lines on stdout:
//
//   e2e_probe wait-window MS   waits up to MS for the main window; "window" when found
//   e2e_probe layout           screen rectangles: "rect NAME ID left top right bottom"
//   e2e_probe state            captions, combo boxes, enabled buttons and log lines
//   e2e_probe dropdown         the open drop-down list of the port box and its items
//   e2e_probe frames           the request frames the console must send, in hex
//   e2e_probe close            asks the main window to close (WM_CLOSE)
//
// Exit codes: 0 done, 1 window not found, 2 bad usage. Everything here goes through
// messages that Wine carries across processes (WM_GETTEXT, CB_GETLBTEXT, LB_*) or
// through calls that need no message at all (GetWindowRect, IsWindowEnabled).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "protocol/package.h"

namespace {

constexpr wchar_t kCaption[] = L"Orvalen Terminal";
// These ids go to GetDlgItem, so they have to match the ones in the console's dialog. The ids of
// the channel buttons and indicators come from kChannelControls instead.
constexpr int kScanId = 1002;
constexpr int kPortComboId = 1003;
constexpr int kBaudComboId = 1004;
constexpr int kConnectId = 1005;
constexpr int kNotesId = 1006;

std::string Utf8(const std::wstring& text) {
    // WideCharToMultiByte treats a zero-length input as an error, so empty text returns before the
    // call.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. The explicit length keeps a terminator out of the count, so
    // "COM3" gives 4 and the string is sized to exactly the bytes the second call writes.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                          nullptr, nullptr);
    return out;
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

HWND FindMainWindow() {
    // #32770 is the system class of dialog boxes. Class and caption must both match, and the
    // result is null when no such top-level window exists.
    return ::FindWindowW(L"#32770", kCaption);
}

// WM_GETTEXT, which Wine marshals across processes.
std::wstring WindowText(HWND window) {
    const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // The extra character is room for the terminator, which WM_GETTEXT writes and counts in the
    // buffer size but leaves out of its result. The resize below then trims the string to the
    // characters really copied, which may be fewer than the length announced.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

std::wstring ComboItem(HWND combo, int index) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index without an item ends here as empty text. State relies on this when nothing is
    // selected and CB_GETCURSEL gives -1.
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

// Same steps as ComboItem, but with the LB_ messages, because the open list is a list box window
// of its own.
std::wstring ListItem(HWND list, int index) {
    const LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                                          reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void PrintRect(const char* name, int id, const RECT& r) {
    char line[160];
    std::snprintf(line, sizeof(line), "rect %s %d %ld %ld %ld %ld", name, id, r.left, r.top,
                  r.right, r.bottom);
    Print(line);
}

void PrintControlRect(HWND window, const char* name, int id) {
    RECT r{};
    HWND control = ::GetDlgItem(window, id);
    if (control == nullptr || !::GetWindowRect(control, &r)) {
        // The complaint goes to stderr, so stdout holds nothing but rect lines. A control that
        // can't be found simply has no line, and Layout carries on with the next one.
        std::fprintf(stderr, "e2e_probe: no control %d\n", id);
        return;
    }
    PrintRect(name, id, r);
}

int Layout(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    // The dialog itself is reported under id 0, in the same screen coordinates as its controls.
    PrintRect("window", 0, r);
    PrintControlRect(window, "scan", kScanId);
    PrintControlRect(window, "port", kPortComboId);
    PrintControlRect(window, "baud", kBaudComboId);
    PrintControlRect(window, "connect", kConnectId);
    PrintControlRect(window, "notes", kNotesId);
    PrintControlRect(window, "startall", kStartAllButtonId);
    char name[32];
    for (int i = 0; i < kChannelCount; ++i) {
        // The printed name uses the channel's number, while the control is looked up by the table
        // index i.
        std::snprintf(name, sizeof(name), "button%d", ChannelNumber(i));
        PrintControlRect(window, name, kChannelControls[i].buttonId);
        std::snprintf(name, sizeof(name), "indicator%d", ChannelNumber(i));
        PrintControlRect(window, name, kChannelControls[i].indicatorId);
    }
    return 0;
}

int State(HWND window) {
    Print("connect " + Utf8(WindowText(::GetDlgItem(window, kConnectId))));
    HWND ports = ::GetDlgItem(window, kPortComboId);
    const LRESULT count = ::SendMessageW(ports, CB_GETCOUNT, 0, 0);
    const LRESULT selected = ::SendMessageW(ports, CB_GETCURSEL, 0, 0);
    Print("port_count " + std::to_string(count));
    // With no selection this prints -1 followed by empty text, since ComboItem returns nothing for
    // that index.
    Print("port_selected " + std::to_string(selected) + " " +
          Utf8(ComboItem(ports, static_cast<int>(selected))));
    // A failed count is CB_ERR, which is -1, so the loop then prints no items.
    for (int i = 0; i < count; ++i) {
        Print("port_item " + std::to_string(i) + " " + Utf8(ComboItem(ports, i)));
    }
    Print("baud " + Utf8(WindowText(::GetDlgItem(window, kBaudComboId))));
    // Builds one line with a flag per channel in table order, for example "enabled 1 0 1" when the
    // second of three buttons is greyed out.
    std::string enabled = "enabled";
    for (int i = 0; i < kChannelCount; ++i) {
        enabled +=
            ::IsWindowEnabled(::GetDlgItem(window, kChannelControls[i].buttonId)) ? " 1" : " 0";
    }
    Print(enabled);
    // Three digits without spaces, in the order scan, connect, start all: "101" means that only
    // connect is disabled.
    Print(std::string("enabled_panel ") +
          (::IsWindowEnabled(::GetDlgItem(window, kScanId)) ? "1" : "0") +
          (::IsWindowEnabled(::GetDlgItem(window, kConnectId)) ? "1" : "0") +
          (::IsWindowEnabled(::GetDlgItem(window, kStartAllButtonId)) ? "1" : "0"));
    // The rich edit ends its paragraphs with \r.
    const std::wstring notes = WindowText(::GetDlgItem(window, kNotesId));
    std::wstring line;
    for (wchar_t c : notes) {
        // Either character ends a line and empty lines are dropped, so "A\r\nB" gives "log A" and
        // "log B" with nothing between them.
        if (c == L'\r' || c == L'\n') {
            if (!line.empty()) {
                Print("log " + Utf8(line));
            }
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line break has not been printed by the loop yet.
    if (!line.empty()) {
        Print("log " + Utf8(line));
    }
    return 0;
}

// Carries data through EnumWindows: Dropdown fills in process, and FindDroppedList sets list at
// the first match. A list still null afterwards means that no drop-down is open.
struct ListSearch {
    DWORD process;
    HWND list;
};

// The drop-down list of a combo box is a top-level window of class ComboLBox.
BOOL CALLBACK FindDroppedList(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ListSearch*>(param);
    wchar_t className[32] = {};
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // The process test skips lists of other programs. The visibility test is needed because a
    // combo box keeps its list window, hidden, while it is closed.
    if (process == search->process && ::IsWindowVisible(window) &&
        ::GetClassNameW(window, className, 32) > 0 && std::wcscmp(className, L"ComboLBox") == 0) {
        search->list = window;
        // FALSE stops the enumeration, so the first match stays in search->list.
        return FALSE;
    }
    return TRUE;
}

int Dropdown(HWND window) {
    ListSearch search{0, nullptr};
    ::GetWindowThreadProcessId(window, &search.process);
    ::EnumWindows(FindDroppedList, reinterpret_cast<LPARAM>(&search));
    // A closed list is a normal answer, not a failure: it gets its own line and exit code 0.
    if (search.list == nullptr) {
        Print("dropdown none");
        return 0;
    }
    RECT client{};
    ::GetClientRect(search.list, &client);
    // Client coordinates start at 0,0, so this point becomes the list's top left corner on screen,
    // and client.right and client.bottom serve as width and height. With the origin at 100,200 and
    // a client area of 120 by 60, the line reads 100 200 220 260.
    POINT origin{0, 0};
    ::ClientToScreen(search.list, &origin);
    const LRESULT top = ::SendMessageW(search.list, LB_GETTOPINDEX, 0, 0);
    const LRESULT height = ::SendMessageW(search.list, LB_GETITEMHEIGHT, 0, 0);
    const LRESULT count = ::SendMessageW(search.list, LB_GETCOUNT, 0, 0);
    char line[200];
    std::snprintf(line, sizeof(line), "dropdown %ld %ld %ld %ld top=%lld height=%lld count=%lld",
                  origin.x, origin.y, origin.x + client.right, origin.y + client.bottom,
                  static_cast<long long>(top), static_cast<long long>(height),
                  static_cast<long long>(count));
    Print(line);
    // Items in view, with the screen point at the middle of each.
    for (LRESULT i = top; i < count && height > 0; ++i) {
        // With origin.y 200, top 3 and height 16, item 3 is at 208 and item 6 at 256. If the
        // client area is 60 high, item 7 at 272 lies past its end at 260 and stops the loop.
        const long y = origin.y + static_cast<long>((i - top) * height + height / 2);
        if (y >= origin.y + client.bottom) {
            break;
        }
        std::snprintf(line, sizeof(line), "item %lld %ld %ld ", static_cast<long long>(i),
                      origin.x + client.right / 2, y);
        Print(line + Utf8(ListItem(search.list, static_cast<int>(i))));
    }
    return 0;
}

std::string FrameHex(std::uint8_t command, std::uint8_t a, std::uint8_t b) {
    // Two bytes are enough for the longest data in ExpectedDataLength's table, so one helper
    // serves commands with one data byte and with two.
    const std::uint8_t data[2] = {a, b};
    std::string hex;
    char digits[4];
    for (std::uint8_t byte : SerializePackage(MakePackage(command, data))) {
        std::snprintf(digits, sizeof(digits), "%02X", byte);
        // The separator goes before each byte but the first, so a frame starts "41 54" and has no
        // trailing space.
        hex += hex.empty() ? "" : " ";
        hex += digits;
    }
    return hex;
}

// The frames of the burn sequence, keyed as the simulator's log describes them.
int Frames() {
    Print("LINK|" + FrameHex(CMD_LINK_CHECK, 0, 0));
    for (int i = 0; i < kChannelCount; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        // The label shows the channel's number, but the frame carries the zero-based table index.
        const std::string ch = " ch=" + std::to_string(ChannelNumber(i));
        Print("CHECK" + ch + "|" + FrameHex(CMD_CHANNEL_CHECK, index, 0));
        Print("START" + ch + "|" + FrameHex(CMD_CHANNEL_START, index, 0));
        Print("STATUS" + ch + "|" + FrameHex(CMD_STATUS_QUERY, index, 0));
    }
    return 0;
}

int Usage() {
    std::fputs("usage: e2e_probe wait-window MS | layout | state | dropdown | frames | close\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Text mode would turn each \n into \r\n. Binary mode sends the UTF-8 lines out exactly as
    // Print writes them.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc < 2) {
        return Usage();
    }
    const std::wstring command = argv[1];
    // Handled before any window lookup, because the frames are computed here and need no running
    // console.
    if (command == L"frames") {
        return Frames();
    }
    if (command == L"wait-window") {
        // A missing or non-numeric MS gives 0, which means a single look and then exit code 1.
        const DWORD limit = argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 0;
        const DWORD start = ::GetTickCount();
        for (;;) {
            HWND window = FindMainWindow();
            // A window that exists but is not shown yet does not count, so the wait goes on.
            if (window != nullptr && ::IsWindowVisible(window)) {
                Print("window");
                return 0;
            }
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to
            // 0x00000100 is 512 ms. The test comes after the look, so the window is checked at
            // least once.
            if (::GetTickCount() - start >= limit) {
                return 1;
            }
            ::Sleep(100);
        }
    }
    HWND window = FindMainWindow();
    if (window == nullptr) {
        std::fputs("e2e_probe: the main window is not open\n", stderr);
        return 1;
    }
    if (command == L"layout") {
        return Layout(window);
    }
    if (command == L"state") {
        return State(window);
    }
    if (command == L"dropdown") {
        return Dropdown(window);
    }
    // The message is posted, not sent, so the probe exits without waiting for the window to close.
    if (command == L"close") {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return Usage();
}
