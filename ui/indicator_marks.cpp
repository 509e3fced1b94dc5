/*
 * Draws two independent marks over static controls by subclassing them. A setter stores the flag
 * and invalidates the control; the resulting WM_PAINT reaches SubclassProc, which lets the control
 * paint itself and then draws whichever marks are set. The window handles link the two sides:
 * setters go from channel index to handle, the paint path from handle back to index. A handle is
 * null before Attach and after its window is destroyed, and the flags can still be set then.
 */
#include "ui/indicator_marks.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR kMarksSubclassId = 0x4D41524B;  // 'MARK'

}  // namespace

IndicatorMarks::~IndicatorMarks() {
    // The subclass holds a raw pointer to this object, so it must come off every window that
    // outlives the object.
    for (HWND indicator : indicators) {
        if (indicator != nullptr && ::IsWindow(indicator)) {
            ::RemoveWindowSubclass(indicator, &IndicatorMarks::SubclassProc, kMarksSubclassId);
        }
    }
}

void IndicatorMarks::Attach(const std::array<CStatic, kChannelCount>& controls) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        indicators[i] = controls[i].GetSafeHwnd();
        if (indicators[i] != nullptr) {
            ::SetWindowSubclass(indicators[i], &IndicatorMarks::SubclassProc, kMarksSubclassId,
                                reinterpret_cast<DWORD_PTR>(this));
        }
    }
}

void IndicatorMarks::SetMarked(int channelIndex, bool mark) {
    // An unchanged flag returns early, so repeated calls with the same state cause no repaint. The
    // range test comes first because it guards the array access.
    if (channelIndex < 0 || channelIndex >= kChannelCount ||
        marked[static_cast<std::size_t>(channelIndex)] == mark) {
        return;
    }
    marked[static_cast<std::size_t>(channelIndex)] = mark;
    Repaint(channelIndex);
}

void IndicatorMarks::SetSocketMarked(int channelIndex, bool mark) {
    if (channelIndex < 0 || channelIndex >= kChannelCount ||
        socketMarked[static_cast<std::size_t>(channelIndex)] == mark) {
        return;
    }
    socketMarked[static_cast<std::size_t>(channelIndex)] = mark;
    Repaint(channelIndex);
}

bool IndicatorMarks::SocketMarked(int channelIndex) const {
    return channelIndex >= 0 && channelIndex < kChannelCount &&
           socketMarked[static_cast<std::size_t>(channelIndex)];
}

void IndicatorMarks::Repaint(int channelIndex) const {
    // TRUE erases the background too, so a cleared mark does not depend on the picture covering
    // its pixels.
    if (HWND indicator = indicators[static_cast<std::size_t>(channelIndex)]; indicator != nullptr) {
        ::InvalidateRect(indicator, nullptr, TRUE);
    }
}

bool IndicatorMarks::Marked(int channelIndex) const {
    return channelIndex >= 0 && channelIndex < kChannelCount &&
           marked[static_cast<std::size_t>(channelIndex)];
}

int IndicatorMarks::IndexOf(HWND indicator) const {
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        if (indicators[i] == indicator) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void IndicatorMarks::PaintFrame(HWND indicator) const {
    RECT frame{};
    ::GetClientRect(indicator, &frame);
    // The control's own WM_PAINT handling has already validated the update region, so BeginPaint
    // would clip everything away; GetDC gives the whole client area.
    HDC dc = ::GetDC(indicator);
    if (dc == nullptr) {
        return;
    }
    HBRUSH brush = ::CreateSolidBrush(kMarkColour);
    // FillRect leaves out the right and bottom edges: in a client area 100 wide, the right side
    // fills columns 97 to 99.
    const RECT sides[4] = {
        {frame.left, frame.top, frame.right, frame.top + kFrameWidth},
        {frame.left, frame.bottom - kFrameWidth, frame.right, frame.bottom},
        {frame.left, frame.top, frame.left + kFrameWidth, frame.bottom},
        {frame.right - kFrameWidth, frame.top, frame.right, frame.bottom},
    };
    for (const RECT& side : sides) {
        ::FillRect(dc, &side, brush);
    }
    ::DeleteObject(brush);
    ::ReleaseDC(indicator, dc);
}

// A filled triangle in the top right corner, inside the failure frame's width so that
// both marks show at once.
void IndicatorMarks::PaintSocketCorner(HWND indicator) const {
    RECT bounds{};
    ::GetClientRect(indicator, &bounds);
    HDC dc = ::GetDC(indicator);
    if (dc == nullptr) {
        return;
    }
    // In a client area 100 wide the corners are (85, 3), (97, 3) and (97, 15).
    const POINT corner[3] = {
        {bounds.right - kFrameWidth - kSocketMarkSize, bounds.top + kFrameWidth},
        {bounds.right - kFrameWidth, bounds.top + kFrameWidth},
        {bounds.right - kFrameWidth, bounds.top + kFrameWidth + kSocketMarkSize},
    };
    HBRUSH brush = ::CreateSolidBrush(kSocketMarkColour);
    HPEN pen = ::CreatePen(PS_SOLID, 1, kSocketMarkColour);
    // The previous objects are selected back before the deletes, since a pen or brush must not be
    // deleted while a device context holds it.
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    ::Polygon(dc, corner, 3);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    ::ReleaseDC(indicator, dc);
}

LRESULT CALLBACK IndicatorMarks::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* marks = reinterpret_cast<IndicatorMarks*>(self);
    if (message == WM_PAINT) {
        // The control paints first; drawn earlier, the marks would be covered by its picture.
        const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
        const int index = marks->IndexOf(window);
        // An unknown window gives index -1, for which both queries answer false.
        if (marks->Marked(index)) {
            marks->PaintFrame(window);
        }
        if (marks->SocketMarked(index)) {
            marks->PaintSocketCorner(window);
        }
        return result;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &IndicatorMarks::SubclassProc, kMarksSubclassId);
        const int index = marks->IndexOf(window);
        if (index >= 0) {
            // The empty slot keeps Repaint and the destructor from using a handle that the system
            // may reuse.
            marks->indicators[static_cast<std::size_t>(index)] = nullptr;
        }
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
