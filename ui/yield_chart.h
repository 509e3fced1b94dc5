// YieldChart: the statistics window's bar chart of yield per channel, drawn with GDI
// into an owner-drawn static control: one bar per channel (none where the yield is
// empty), the weak channels in orange, the station's yield as a line across.
//
// Usage: bind to the static (SS_OWNERDRAW) with DDX_Control, then Show(model) whenever
// the figures change. User-interface thread only.
#pragma once

#include <windows.h>

#include "ui/statistics_model.h"
#include "ui/wnd/cwnd.h"

class YieldChart : public CWnd {
  public:
    static constexpr COLORREF kBarColour = RGB(46, 160, 67);
    static constexpr COLORREF kWeakColour = RGB(255, 140, 0);
    static constexpr COLORREF kMeanColour = RGB(32, 84, 200);

    void Show(const StatisticsModel& shown);
    bool DrawItem(const DRAWITEMSTRUCT& item) override;

  private:
    StatisticsModel model;
};
