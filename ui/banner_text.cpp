/*
 * Draws a line of text over its share of the banner's picture, or over the button-face colour when
 * there is no picture. Show stores the text and requests a repaint; DrawItem then fetches picture
 * and text afresh and paints both.
 */
#include "ui/banner_text.h"

void CBannerText::Show(const std::wstring& text) {
    if (hwnd == nullptr || GetText() == text) {
        return;
    }
    // The repaint asks for no erase, since DrawItem paints the background itself.
    SetText(text);
    ::InvalidateRect(hwnd, nullptr, FALSE);
}

bool CBannerText::DrawItem(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT& area = item.rcItem;
    // The picture is drawn at its own size from the banner's top-left corner.
    HBITMAP picture =
        banner != nullptr
            ? reinterpret_cast<HBITMAP>(::SendMessageW(banner, STM_GETIMAGE, IMAGE_BITMAP, 0))
            : nullptr;
    if (picture != nullptr) {
        // Maps this control's corner into the banner's coordinates: a control lying 300 right and
        // 20 down copies from (300, 20) in the picture.
        POINT origin{0, 0};
        ::MapWindowPoints(hwnd, banner, &origin, 1);
        HDC memory = ::CreateCompatibleDC(dc);
        // The bitmap stays the banner control's: it is selected out again before the memory DC
        // goes, and not deleted here.
        HGDIOBJ old = ::SelectObject(memory, picture);
        ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory,
                 origin.x + area.left, origin.y + area.top, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    } else {
        ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    const std::wstring text = GetText();
    if (!text.empty()) {
        HGDIOBJ oldFont =
            ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, picture != nullptr ? RGB(255, 255, 255) : ::GetSysColor(COLOR_BTNTEXT));
        RECT box = area;
        ::DrawTextW(dc, text.c_str(), -1, &box,
                    DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        ::SelectObject(dc, oldFont);
    }
    return true;
}
