// IndicatorMarks: an orange frame on the indicators of the channels that need the
// operator's eye (a socket that keeps failing), and a violet corner on those whose socket
// has reached 90 % of its life. Each indicator is subclassed and, when marked, draws its
// marks over its picture after its own painting, so the marks come back with every new
// picture. Both marks are shapes, the same in every language.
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
    static constexpr COLORREF kSocketMarkColour = RGB(148, 0, 211);
    static constexpr int kSocketMarkSize = 12;  // the corner triangle's sides, in pixels

    IndicatorMarks() = default;
    ~IndicatorMarks();
    IndicatorMarks(const IndicatorMarks&) = delete;
    IndicatorMarks& operator=(const IndicatorMarks&) = delete;

    void Attach(const std::array<CStatic, kChannelCount>& indicators);
    void SetMarked(int channelIndex, bool marked);
    bool Marked(int channelIndex) const;
    // The socket's mark (near or at its life).
    void SetSocketMarked(int channelIndex, bool marked);
    bool SocketMarked(int channelIndex) const;

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    void PaintFrame(HWND indicator) const;
    void PaintSocketCorner(HWND indicator) const;
    void Repaint(int channelIndex) const;
    int IndexOf(HWND indicator) const;

    std::array<HWND, kChannelCount> indicators{};
    std::array<bool, kChannelCount> marked{};
    std::array<bool, kChannelCount> socketMarked{};
};
