// What the window tests share: the main window created modelessly on the test thread,
// a bounded message pump, and readers of the log pane's lines and colours.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/orvalen_terminal_dlg.h"

// Serves this thread's messages until done() holds or timeout passes; false on timeout.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// One line of the log pane: its text (without the break) and its first position.
struct PaneLine {
    std::wstring text;
    long start;
};

// The pane's lines, as the control stores them (one position per line break).
std::vector<PaneLine> ReadPaneLines(const DCSNotes& notes);
// The pane's text length in positions.
long PanePositions(const DCSNotes& notes);

// The colour of every character in [start, end), or nothing when they differ.
std::optional<COLORREF> RangeColour(const DCSNotes& notes, long start, long end);

// Checks one line: a "hh:mm:ss" stamp in blue, a space, message, and message with its
// line break in colour.
void ExpectLine(const DCSNotes& notes, const PaneLine& line, const std::wstring& message,
                COLORREF colour);

// Writes the screen's pixels under window into a 24-bit BMP file (an artefact for
// people to look at).
bool SaveWindowPicture(HWND window, const wchar_t* path);

constexpr COLORREF kBlue = 0x00FF0000;
constexpr COLORREF kGreen = 0x0000E100;
constexpr COLORREF kOrange = 0x000097DA;
constexpr COLORREF kRed = 0x000000FF;

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<COrvalenTerminalDlg> dialog;
    // The window's records folder: a fresh one under the temporary folder per test,
    // removed afterwards.
    std::filesystem::path recordsFolder;
};
