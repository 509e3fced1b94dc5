// WindowLogCallback: the ControllerLink's LogCallback that writes the link's reports
// into the main window's log pane. Runs on the worker that holds the link's
// exchangeLock; the append itself happens on the user-interface thread (DCSNotes).
#pragma once

#include <string>

class COrvalenTerminalDlg;

struct WindowLogCallback {
    COrvalenTerminalDlg* window;

    // text is in the calling thread's ANSI code page; colour a COLORREF.
    void operator()(std::string text, unsigned long colour) const;
};
