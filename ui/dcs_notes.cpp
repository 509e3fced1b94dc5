/*
 * Appends time-stamped, coloured lines to a rich edit control from any thread and drops the oldest
 * lines when the text limit is reached. A call from another thread is sent as a private message to
 * the window's own thread, where the subclass procedure receives it. lineCount and lineLengths
 * mirror what the control holds and turn text lengths into selection positions, so text must enter
 * and leave the control only through these methods.
 */
#include "ui/dcs_notes.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/time_of_day.h"

namespace {

// A COLORREF holds blue in its high byte, so this is pure blue.
constexpr COLORREF kStampColour = 0x00FF0000;
static_assert(sizeof(CHARFORMATW) == 92, "the RichEdit 2.0 character format");
constexpr UINT_PTR kNotesSubclassId = 1;

// The private message that carries one append to the user-interface thread; lParam
// points at an AppendRequest on the sender's stack.
UINT AppendMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.DCSNotes.Append");
    return message;
}

}  // namespace

DCSNotes::~DCSNotes() {
    RemoveSubclass();
}

void DCSNotes::Attach(HWND window) {
    // Comes first, while hwnd still names the old window. Attach must run on the window's own
    // thread, since a window cannot be subclassed from another one.
    RemoveSubclass();
    CRichEditCtrl::Attach(window);
    if (window != nullptr) {
        AppendMessage();  // registered before any worker can race for it
        subclassed = ::SetWindowSubclass(window, &DCSNotes::SubclassProc, kNotesSubclassId,
                                         reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    }
}

void DCSNotes::Detach() {
    RemoveSubclass();
    CRichEditCtrl::Detach();
}

void DCSNotes::RemoveSubclass() {
    if (subclassed && hwnd != nullptr && ::IsWindow(hwnd)) {
        ::RemoveWindowSubclass(hwnd, &DCSNotes::SubclassProc, kNotesSubclassId);
    }
    subclassed = false;
}

LRESULT CALLBACK DCSNotes::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR /*id*/, DWORD_PTR self) {
    auto* notes = reinterpret_cast<DCSNotes*>(self);
    if (message == AppendMessage()) {
        auto* request = reinterpret_cast<AppendRequest*>(lParam);
        notes->AppendOnOwnerThread(*request->text, request->colour);
        return 0;
    }
    // The last message a window gets: the subclass is taken off here, and the cleared flag keeps
    // RemoveSubclass from trying again later.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &DCSNotes::SubclassProc, kNotesSubclassId);
        notes->subclassed = false;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

void DCSNotes::AppendNote(std::wstring text, COLORREF colour) {
    HWND window = hwnd;
    if (window == nullptr) {
        return;
    }
    if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId()) {
        AppendOnOwnerThread(text, colour);
        return;
    }
    // SendMessageW returns only once the line is in, which keeps the request and the text on this
    // stack valid. The window's thread must therefore not be blocked waiting for the calling
    // thread, or both hang.
    AppendRequest request{&text, colour};
    ::SendMessageW(window, AppendMessage(), 0, reinterpret_cast<LPARAM>(&request));
}

void DCSNotes::AppendOnOwnerThread(std::wstring& text, COLORREF colour) {
    // Each append must be exactly one line, or the counts kept per line would no longer fit the
    // control's text.
    std::replace(text.begin(), text.end(), L'\n', L' ');
    std::replace(text.begin(), text.end(), L'\r', L' ');

    // One repaint for the whole append rather than one per step.
    Send(WM_SETREDRAW, FALSE);

    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // The mirror gets the text before MakeRoom may cut it, with the same time as the stamp.
    if (mirror) {
        mirror(now, text);
    }
    const std::wstring stamp = FormatTimeOfDay(now, L":");
    const long stampLength = static_cast<long>(stamp.size());
    MakeRoom(text, stampLength);
    const long textLength = static_cast<long>(text.size());

    const long length = GetTextLength();
    // The text length counts a line break as two characters, a selection position as one, hence
    // one off per line. Two lines of 13 positions report 28, and 28 - 2 = 26 is where the next
    // starts. lineCount must not yet include the new line.
    const long start = length == 0 ? 0 : length - lineCount;
    ++lineCount;
    lineLengths.push_back(stampLength + 1 + textLength + 1);

    SetSel(-1, -1);
    ReplaceSel(stamp + L" " + text + L"\n");

    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR;
    format.dwEffects = 0;
    format.crTextColor = kStampColour;
    SetSel(start, start + stampLength);
    SetSelectionCharFormat(format);

    format.crTextColor = colour;
    // With start 0, a stamp of 8 and a text of 3, the stamp is 0 to 8 and this range 9 to 13,
    // break included.
    SetSel(start + stampLength + 1, start + stampLength + 1 + textLength + 1);
    SetSelectionCharFormat(format);

    Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(hwnd, nullptr, FALSE);

    ::PostMessageW(hwnd, WM_VSCROLL, SB_BOTTOM, 0);
    Send(EM_AUTOURLDETECT, TRUE);
}

void DCSNotes::MakeRoom(std::wstring& text, long stampLength) {
    const long limit = GetLimitText();
    // A line longer than the whole pane keeps the head of its text.
    const long roomForText = std::max(0L, limit - stampLength - 2);
    // The 2 are the space and the break: with a limit of 100 and a stamp of 8, 90 characters fit
    // and make a line of exactly 100.
    if (static_cast<long>(text.size()) > roomForText) {
        text.resize(static_cast<std::size_t>(roomForText));
    }
    const long lineLength = stampLength + 1 + static_cast<long>(text.size()) + 1;

    const long length = GetTextLength();
    long end = length == 0 ? 0 : length - lineCount;
    long removedLength = 0;
    int removedLines = 0;
    // Whole lines go, oldest first. With a limit of 100, five lines of 20 and a new one of 30, 130
    // and 110 are too long and 90 fits, so two lines are removed in one replacement.
    while (end - removedLength + lineLength > limit &&
           removedLines < static_cast<int>(lineLengths.size())) {
        removedLength += lineLengths[static_cast<std::size_t>(removedLines)];
        ++removedLines;
    }
    if (removedLines == 0) {
        return;
    }
    SetSel(0, removedLength);
    ReplaceSel(L"");
    lineLengths.erase(lineLengths.begin(), lineLengths.begin() + removedLines);
    lineCount -= removedLines;
}
