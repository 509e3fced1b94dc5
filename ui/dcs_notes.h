// DCSNotes: the log pane, a read-only RichEdit 2.0 control on the main window.
//
// Usage: bind it to the dialog's "RichEdit20W" control (DDX_Control), then call
// AppendNote(text, colour) from any thread. Each call adds one line
// "hh:mm:ss text": the stamp in blue, the text (CR and LF shown as spaces) and its
// line break in colour (a COLORREF), and scrolls the pane to the newest line.
//
// Threads: the control, lineCount and lineLengths belong to the user-interface
// thread. AppendNote called on another thread hands the whole append to the
// user-interface thread with one SendMessage and returns when the line is in, so the
// lines of concurrent callers never mix and lineCount stays in step with the text.
//
// When a line would pass the control's text limit, the oldest whole lines are
// removed first: the newest lines always show, in their exact colours.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "ui/wnd/controls.h"

class DCSNotes : public CRichEditCtrl {
  public:
    DCSNotes() = default;
    ~DCSNotes() override;

    void Attach(HWND window) override;
    void Detach() override;

    void AppendNote(std::wstring text, COLORREF colour);

    // Called on the user-interface thread with every line appended, before the pane
    // trims anything: the time its stamp shows and its text (CR and LF as spaces).
    // Set and cleared on the user-interface thread.
    using Mirror = std::function<void(const SYSTEMTIME& time, const std::wstring& text)>;
    void SetMirror(Mirror newMirror) { mirror = std::move(newMirror); }

    // Lines in the pane now (on the user-interface thread).
    int LineCount() const { return lineCount; }

  private:
    struct AppendRequest {
        std::wstring* text;
        COLORREF colour;
    };

    void AppendOnOwnerThread(std::wstring& text, COLORREF colour);
    // Removes the oldest lines until lineLength more characters fit the limit.
    void MakeRoom(std::wstring& text, long stampLength);
    void RemoveSubclass();

    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);

    // Lines appended and still in the pane. The control counts each line break as
    // two characters in its text length and as one in its positions; every line ends
    // in exactly one break, so length - lineCount is the end position.
    int lineCount = 0;
    // Positions each line takes (stamp, space, text, break), oldest first.
    std::deque<long> lineLengths;
    bool subclassed = false;
    Mirror mirror;
};
