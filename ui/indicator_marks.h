// IndicatorMarks: an orange frame on the indicators of the channels that need the
// operator's eye (a socket that keeps failing). Each indicator is subclassed and, when
// marked, draws the frame over the edge of its picture after its own painting, so the
// mark comes back with every new picture.
//
// Usage: Attach(indicators) in OnInitDialog, then SetMarked as marks change.
// User-interface thread only; the subclasses go with their windows.
#pragma once

#include <windows.h>

#include <array>

#include "channels/channel_table.h"
#include "ui/wnd/controls.h"

class IndicatorMarks {
  public:
    static constexpr COLORREF kMarkColour = RGB(255, 140, 0);
    static constexpr int kFrameWidth = 3;  // pixels, inside the indicator's edge

    IndicatorMarks() = default;
    ~IndicatorMarks();
    IndicatorMarks(const IndicatorMarks&) = delete;
    IndicatorMarks& operator=(const IndicatorMarks&) = delete;

    void Attach(const std::array<CStatic, kChannelCount>& indicators);
    void SetMarked(int channelIndex, bool marked);
    bool Marked(int channelIndex) const;

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    void PaintFrame(HWND indicator) const;
    int IndexOf(HWND indicator) const;

    std::array<HWND, kChannelCount> indicators{};
    std::array<bool, kChannelCount> marked{};
};
