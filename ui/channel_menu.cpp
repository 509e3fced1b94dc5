/*
 * Opens a channel's popup menu by mouse or keyboard and reports the item picked, leaving the
 * action to the caller. Attach must come first: it stores the windows and subclasses the buttons,
 * so that the menu keys reach the dialog as WM_CONTEXTMENU. ChannelAt then turns such a message
 * into a channel and a screen point, which Choose takes to place the menu.
 */
#include "ui/channel_menu.h"

#include <commctrl.h>

#include <string>

#include "ui/resource.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr UINT_PTR kMenuSubclassId = 0x43484D4E;  // 'CHMN'

// A WM_CONTEXTMENU point: signed screen coordinates (a second monitor may lie left of or
// above the first).
POINT PointOf(LPARAM point) {
    // The cast keeps the sign: a word of 0xFF38 gives -200, where unsigned it would be 65336.
    return POINT{static_cast<short>(LOWORD(point)), static_cast<short>(HIWORD(point))};
}

bool ShiftDown() {
    return (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

}  // namespace

// The subclass holds a pointer to this object, so it must come off any button that outlives it.
ChannelMenu::~ChannelMenu() {
    for (HWND button : buttons) {
        if (button != nullptr && ::IsWindow(button)) {
            ::RemoveWindowSubclass(button, &ChannelMenu::SubclassProc, kMenuSubclassId);
        }
    }
}

void ChannelMenu::Attach(HWND window, const std::array<CMFCButton, kChannelCount>& buttonControls,
                         const std::array<CStatic, kChannelCount>& indicatorControls) {
    dialog = window;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i] = buttonControls[i].GetSafeHwnd();
        indicators[i] = indicatorControls[i].GetSafeHwnd();
        if (buttons[i] != nullptr) {
            ::SetWindowSubclass(buttons[i], &ChannelMenu::SubclassProc, kMenuSubclassId,
                                reinterpret_cast<DWORD_PTR>(this));
        }
    }
}

// Returns the channel index, or -1 when the request belongs to no channel. An lParam of -1 marks a
// keyboard request, which has no point of its own, so the menu goes to the button's lower left
// corner.
int ChannelMenu::ChannelAt(HWND window, LPARAM point, POINT& at) const {
    const bool fromKeyboard = point == static_cast<LPARAM>(-1);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (window != nullptr && window == buttons[i]) {
            RECT bounds{};
            ::GetWindowRect(buttons[i], &bounds);
            at = fromKeyboard ? POINT{bounds.left, bounds.bottom} : PointOf(point);
            return static_cast<int>(i);
        }
    }
    // Indicators are found by point alone, so a keyboard request that matched no button ends here.
    if (fromKeyboard) {
        return -1;
    }
    // A click on an indicator arrives from the dialog itself: the point tells which.
    at = PointOf(point);
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        RECT bounds{};
        if (indicators[i] != nullptr && ::GetWindowRect(indicators[i], &bounds) &&
            ::PtInRect(&bounds, at)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Returns 0 for an index out of range, a menu that could not be made, or one dismissed without a
// choice.
UINT ChannelMenu::Choose(int channelIndex, bool off, POINT at) const {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return 0;
    }
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) {
        return 0;
    }
    const UINT item = off ? IDM_CHANNEL_SWITCH_ON : IDM_CHANNEL_SWITCH_OFF;
    const std::wstring text =
        FormatResourceString(off ? IDS_CHANNEL_SWITCH_ON : IDS_CHANNEL_SWITCH_OFF,
                             std::to_wstring(ChannelNumber(channelIndex)));
    ::AppendMenuW(menu, MF_STRING, item, text.c_str());
    ::AppendMenuW(menu, MF_STRING, IDM_CHANNEL_SOCKET_REPLACED,
                  LoadResourceString(IDS_CHANNEL_SOCKET_REPLACED).c_str());
    // TPM_RETURNCMD makes the call wait and return the item's id, and TPM_NONOTIFY keeps the
    // choice from also being sent to the dialog.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
        at.y, 0, dialog, nullptr));
    ::DestroyMenu(menu);
    return chosen;
}

LRESULT CALLBACK ChannelMenu::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self) {
    auto* menu = reinterpret_cast<ChannelMenu*>(self);
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (wParam == VK_APPS || (wParam == VK_F10 && ShiftDown())) {
                // Shift may be released before F10, so the key-up goes by this flag and not by
                // ShiftDown(). It is set before SendMessageW, which returns only once the dialog
                // has handled the request. A plain F10 leaves it false and keeps its default
                // handling.
                menu->swallowF10Up = wParam == VK_F10;
                ::SendMessageW(menu->dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                               static_cast<LPARAM>(-1));
                return 0;
            }
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // The menu was opened on the key-down: the default handling of these
            // key-ups (another context menu, the system menu) is kept from the button.
            if (wParam == VK_APPS || (wParam == VK_F10 && menu->swallowF10Up)) {
                menu->swallowF10Up = false;
                return 0;
            }
            break;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(window, &ChannelMenu::SubclassProc, id);
            // Forgetting the handle keeps ChannelAt and the destructor from using a window that is
            // gone, whose handle value Windows may reuse.
            for (HWND& button : menu->buttons) {
                if (button == window) {
                    button = nullptr;
                }
            }
            break;
        default:
            break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
