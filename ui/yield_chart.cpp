/*
 * Keeps a copy of the latest statistics and paints them as a bar chart whenever the owner-drawn
 * control asks for it. Show stores the model and invalidates the window, and DrawItem later
 * rebuilds the whole picture from that copy. Painting goes from back to front: white background,
 * grid and axis labels, bars with channel numbers, then the station line and its label.
 */
#include "ui/yield_chart.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/resource.h"
#include "ui/statistics_text.h"
#include "ui/wnd/resource_string.h"

namespace {

// The plot's margins inside the control, in pixels: room for the axis labels on the
// left and the channel numbers below.
constexpr int kLeft = 34;
constexpr int kTop = 14;
constexpr int kRight = 8;
constexpr int kBottom = 16;

void Fill(HDC dc, const RECT& area, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &area, brush);
    ::DeleteObject(brush);
}

void Text(HDC dc, const std::wstring& text, RECT area, UINT format) {
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                format | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

void YieldChart::Show(const StatisticsModel& shown) {
    model = shown;
    // Before the control is bound there is nothing to repaint, so the model just waits for the
    // first DrawItem.
    if (hwnd != nullptr) {
        ::InvalidateRect(hwnd, nullptr, TRUE);
    }
}

bool YieldChart::DrawItem(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT whole = item.rcItem;
    Fill(dc, whole, RGB(255, 255, 255));
    // The matching RestoreDC at the end brings back the caller's font, background mode and text
    // colour.
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(64, 64, 64));

    const RECT plot{whole.left + kLeft, whole.top + kTop, whole.right - kRight,
                    whole.bottom - kBottom};
    const int height = std::max(1L, plot.bottom - plot.top);
    // Pixel y grows downwards, so the fraction is subtracted from the bottom edge; adding 0.5
    // rounds to the nearest pixel. With height 101, a fraction of 0.5 gives 51 pixels above the
    // bottom.
    const auto yOf = [&](double fraction) {
        return plot.bottom - static_cast<int>(fraction * height + 0.5);
    };

    // The axis: 0, 50 and 100 % with faint grid lines.
    HPEN grid = ::CreatePen(PS_SOLID, 1, RGB(220, 220, 220));
    // Kept so that the grid pen can be deselected before it is deleted.
    HGDIOBJ oldPen = ::SelectObject(dc, grid);
    for (int percent : {0, 50, 100}) {
        const int y = yOf(percent / 100.0);
        ::MoveToEx(dc, plot.left, y, nullptr);
        ::LineTo(dc, plot.right, y);
        Text(dc, std::to_wstring(percent) + L"%", RECT{whole.left, y - 8, plot.left - 3, y + 8},
             DT_RIGHT | DT_VCENTER);
    }

    // The bars, one slot per channel.
    const int count = static_cast<int>(model.channels.size());
    // Whole pixels per channel: a plot 200 wide with 16 channels gives slots of 12 and leaves 8
    // pixels free at the right.
    const int slot = count > 0 ? std::max(1, static_cast<int>(plot.right - plot.left) / count) : 1;
    for (int i = 0; i < count; ++i) {
        const StatisticsRow& row = model.channels[static_cast<std::size_t>(i)];
        const int left = plot.left + i * slot;
        const int gap = std::max(1, slot / 5);
        // A channel without a yield gets no bar but keeps its slot and number.
        if (row.yield) {
            const RECT bar{left + gap, yOf(std::clamp(*row.yield, 0.0, 1.0)), left + slot - gap,
                           plot.bottom};
            Fill(dc, bar, row.weak ? kWeakColour : kBarColour);
        }
        Text(dc, std::to_wstring(row.channel),
             RECT{left, plot.bottom + 1, left + slot, whole.bottom}, DT_CENTER | DT_TOP);
    }

    // The station's yield across, labelled at the top right.
    if (model.yield) {
        const int y = yOf(std::clamp(*model.yield, 0.0, 1.0));
        HPEN mean = ::CreatePen(PS_SOLID, 2, kMeanColour);
        ::SelectObject(dc, mean);
        ::MoveToEx(dc, plot.left, y, nullptr);
        ::LineTo(dc, plot.right, y);
        ::SelectObject(dc, grid);
        ::DeleteObject(mean);
        ::SetTextColor(dc, kMeanColour);
        const std::wstring label = LoadResourceString(IDS_STATS_MEAN);
        wchar_t text[96];
        // A negative result means that formatting failed, and the label is then drawn empty.
        const int length = std::swprintf(text, 96, label.c_str(), PercentText(model.yield).c_str());
        Text(dc, std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0),
             RECT{plot.left, whole.top, plot.right, plot.top}, DT_RIGHT | DT_TOP);
    }
    ::SelectObject(dc, oldPen);
    ::DeleteObject(grid);
    ::RestoreDC(dc, saved);
    return true;
}
