/*
 * Paints an owner-drawn button from back to front: face, edge, caption, focus rectangle.
 * SetFaceColor stores the colour that the next DrawItem uses and can force that drawing at once.
 * DrawItem borrows the device context from the system, so it puts back the font, text colour and
 * background mode it changed before it returns.
 */
#include "ui/wnd/mfc_button.h"

#include <string>

void CMFCButton::SetFaceColor(COLORREF colour, bool redraw) {
    faceColour = colour;
    if (redraw && hwnd != nullptr) {
        ::InvalidateRect(hwnd, nullptr, TRUE);
        ::UpdateWindow(hwnd);
    }
}

bool CMFCButton::DrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_BUTTON) {
        return false;
    }
    HDC dc = item.hDC;
    RECT rect = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;

    HBRUSH face = ::CreateSolidBrush(faceColour.value_or(::GetSysColor(COLOR_BTNFACE)));
    ::FillRect(dc, &rect, face);
    ::DeleteObject(face);
    ::DrawEdge(dc, &rect, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);

    const std::wstring caption = GetText();
    HGDIOBJ oldFont = nullptr;
    // A null font means the control uses the system font; nothing is selected then, and nothing is
    // restored below.
    if (auto font = reinterpret_cast<HFONT>(Send(WM_GETFONT)); font != nullptr) {
        oldFont = ::SelectObject(dc, font);
    }
    RECT textRect = rect;
    // The caption moves one pixel right and down with the sunken edge; the focus rectangle keeps
    // to the unshifted rect.
    if (pressed) {
        ::OffsetRect(&textRect, 1, 1);
    }
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour =
        ::SetTextColor(dc, ::GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textRect,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
    if (oldFont != nullptr) {
        ::SelectObject(dc, oldFont);
    }

    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT focus = rect;
        ::InflateRect(&focus, -3, -3);
        ::DrawFocusRect(dc, &focus);
    }
    return true;
}
