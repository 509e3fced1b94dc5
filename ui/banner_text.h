// CBannerText: a line of white text drawn over the banner's picture (an owner-drawn static
// that lies on the banner): it copies the part of the picture under itself, then draws
// its text right-aligned on it. Bound with DDX_Control; user-interface thread only.
#pragma once

#include <windows.h>

#include <string>

#include "ui/wnd/cwnd.h"

class CBannerText : public CWnd {
  public:
    // The banner's picture control (SS_BITMAP) the text lies on.
    void SetBanner(HWND bannerControl) { banner = bannerControl; }
    // Shows text ("" shows the picture alone).
    void Show(const std::wstring& text);
    bool DrawItem(const DRAWITEMSTRUCT& item) override;

  private:
    HWND banner = nullptr;
};
