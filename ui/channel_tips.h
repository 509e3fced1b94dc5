// ChannelTips: one tooltip over each channel indicator, its text asked for each time it
// shows (TTN_GETDISPINFO), so that it is current when the operator points at it.
//
// Usage: Attach(dialog, indicators, text) in OnInitDialog; the tooltip window goes
// with the dialog. Everything runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <string>

#include "channels/channel_table.h"
#include "ui/wnd/controls.h"

class ChannelTips {
  public:
    using TextOf = std::function<std::wstring(int channelIndex)>;

    ChannelTips() = default;
    ~ChannelTips();
    ChannelTips(const ChannelTips&) = delete;
    ChannelTips& operator=(const ChannelTips&) = delete;

    void Attach(HWND dialog, const std::array<CStatic, kChannelCount>& indicators, TextOf text);

    HWND Tooltip() const { return tooltip; }

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    bool OnGetDispInfo(NMTTDISPINFOW& info);
    void Detach();

    HWND dialog = nullptr;
    HWND tooltip = nullptr;
    std::array<HWND, kChannelCount> indicators{};
    TextOf text;
    std::wstring shown;  // the text of the tip showing; the control reads it after we return
};
