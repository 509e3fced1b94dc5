/*
 * Makes one tooltip control for the dialog, registers each indicator window as a tool whose text
 * is fetched on demand, and subclasses the dialog to answer those fetches. Attach stores the
 * indicator handles in channel order; OnGetDispInfo looks the notification's sender up among them
 * and passes the index found to the text callback. When the dialog is destroyed both window
 * handles are cleared, so the destructor's Detach then has no window left to touch.
 */
#include "ui/channel_tips.h"

#include <commctrl.h>

#include <utility>

namespace {

constexpr UINT_PTR kTipsSubclassId = 0x54495053;  // 'TIPS'
constexpr int kTipWidth = 420;                    // pixels; a width makes line breaks count
constexpr int kShowForMs = 20000;

}  // namespace

ChannelTips::~ChannelTips() {
    Detach();
}

void ChannelTips::Attach(HWND window, const std::array<CStatic, kChannelCount>& controls,
                         TextOf textOf) {
    // A repeated Attach first takes off the earlier subclass.
    Detach();
    dialog = window;
    text = std::move(textOf);
    tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    // Without a tooltip no subclass is installed; a later Detach then asks to remove one that is
    // not there, which merely fails.
    if (tooltip == nullptr) {
        return;
    }
    ::SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
    ::SendMessageW(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kShowForMs);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        HWND indicator = controls[i].GetSafeHwnd();
        // A null handle is stored too, so that the position in the array stays the channel index.
        indicators[i] = indicator;
        if (indicator == nullptr) {
            continue;
        }
        // A static control lets the mouse through to its parent unless SS_NOTIFY.
        ::SetWindowLongPtrW(indicator, GWL_STYLE,
                            ::GetWindowLongPtrW(indicator, GWL_STYLE) | SS_NOTIFY);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // TTF_IDISHWND makes uId a window handle, and TTF_SUBCLASS lets the tooltip watch that
        // window's mouse messages itself, so nothing has to relay them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = dialog;
        tool.uId = reinterpret_cast<UINT_PTR>(indicator);
        // The callback text makes the control send TTN_GETDISPINFOW to tool.hwnd, the dialog,
        // which is why the dialog is subclassed.
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::SetWindowSubclass(dialog, &ChannelTips::SubclassProc, kTipsSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));
}

void ChannelTips::Detach() {
    if (dialog != nullptr && ::IsWindow(dialog)) {
        ::RemoveWindowSubclass(dialog, &ChannelTips::SubclassProc, kTipsSubclassId);
    }
    dialog = nullptr;
    tooltip = nullptr;  // a child of the dialog's: destroyed with it
}

bool ChannelTips::OnGetDispInfo(NMTTDISPINFOW& info) {
    // Notifications of other tooltips in the dialog pass on to its own handling.
    if (info.hdr.hwndFrom != tooltip || (info.uFlags & TTF_IDISHWND) == 0) {
        return false;
    }
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        if (reinterpret_cast<UINT_PTR>(indicators[i]) == info.hdr.idFrom) {
            shown = text ? text(static_cast<int>(i)) : std::wstring();
            info.lpszText = shown.data();
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK ChannelTips::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR /*id*/, DWORD_PTR self) {
    auto* tips = reinterpret_cast<ChannelTips*>(self);
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == TTN_GETDISPINFOW &&
            tips->OnGetDispInfo(*reinterpret_cast<NMTTDISPINFOW*>(lParam))) {
            return 0;
        }
    }
    // The last message a window gets: the subclass must come off here, and a handle kept longer
    // could come to name another window.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &ChannelTips::SubclassProc, kTipsSubclassId);
        tips->dialog = nullptr;
        tips->tooltip = nullptr;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
