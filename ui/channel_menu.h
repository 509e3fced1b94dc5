// ChannelMenu: each channel's context menu. A right-click on a channel's button or its
// indicator reaches the dialog as WM_CONTEXTMENU (the indicators let clicks through to
// the dialog); Shift+F10 and the menu key on a focused channel button open it too, at
// the button. The menu offers to switch the channel off or on again and to record its
// socket's replacement; the window carries out the choice.
//
// Usage: Attach(dialog, buttons, indicators) in OnInitDialog; on WM_CONTEXTMENU,
// ChannelAt finds the channel and Choose shows its menu. User-interface thread only; the
// buttons' subclasses go with their windows.
#pragma once

#include <windows.h>

#include <array>

#include "channels/channel_table.h"
#include "ui/wnd/controls.h"
#include "ui/wnd/mfc_button.h"

class ChannelMenu {
  public:
    ChannelMenu() = default;
    ~ChannelMenu();
    ChannelMenu(const ChannelMenu&) = delete;
    ChannelMenu& operator=(const ChannelMenu&) = delete;

    void Attach(HWND dialog, const std::array<CMFCButton, kChannelCount>& buttons,
                const std::array<CStatic, kChannelCount>& indicators);

    // The channel a WM_CONTEXTMENU is for (its wParam and lParam), -1 for none; at is
    // where its menu opens, in screen coordinates (the click, or under the button for a
    // key).
    int ChannelAt(HWND window, LPARAM point, POINT& at) const;
    // Shows the menu of channelIndex: "switch on" when off, else "switch off", then
    // "socket replaced..."; the item chosen (IDM_CHANNEL_SWITCH_OFF, IDM_CHANNEL_SWITCH_ON
    // or IDM_CHANNEL_SOCKET_REPLACED), or 0.
    UINT Choose(int channelIndex, bool off, POINT at) const;

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);

    HWND dialog = nullptr;
    std::array<HWND, kChannelCount> buttons{};
    std::array<HWND, kChannelCount> indicators{};
    // The key-up of a Shift+F10 that opened a menu is kept from the button: F10's
    // key-up would otherwise open the window's system menu.
    bool swallowF10Up = false;
};
