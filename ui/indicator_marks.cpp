#include "ui/indicator_marks.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR kSubclassId = 0x4D41524B;  // 'MARK'

}  // namespace

IndicatorMarks::~IndicatorMarks() {
    for (HWND indicator : indicators) {
        if (indicator != nullptr && ::IsWindow(indicator)) {
            ::RemoveWindowSubclass(indicator, &IndicatorMarks::SubclassProc, kSubclassId);
        }
    }
}

void IndicatorMarks::Attach(const std::array<CStatic, kChannelCount>& controls) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        indicators[i] = controls[i].GetSafeHwnd();
        if (indicators[i] != nullptr) {
            ::SetWindowSubclass(indicators[i], &IndicatorMarks::SubclassProc, kSubclassId,
                                reinterpret_cast<DWORD_PTR>(this));
        }
    }
}

void IndicatorMarks::SetMarked(int channelIndex, bool mark) {
    if (channelIndex < 0 || channelIndex >= kChannelCount ||
        marked[static_cast<std::size_t>(channelIndex)] == mark) {
        return;
    }
    marked[static_cast<std::size_t>(channelIndex)] = mark;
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
    HDC dc = ::GetDC(indicator);
    if (dc == nullptr) {
        return;
    }
    HBRUSH brush = ::CreateSolidBrush(kMarkColour);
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

LRESULT CALLBACK IndicatorMarks::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* marks = reinterpret_cast<IndicatorMarks*>(self);
    if (message == WM_PAINT) {
        const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
        if (marks->Marked(marks->IndexOf(window))) {
            marks->PaintFrame(window);
        }
        return result;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &IndicatorMarks::SubclassProc, kSubclassId);
        const int index = marks->IndexOf(window);
        if (index >= 0) {
            marks->indicators[static_cast<std::size_t>(index)] = nullptr;
        }
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
