/*
 * Sends the combo box and RichEdit messages that need a text buffer or a structure rather than
 * plain numbers.
 */
#include "ui/wnd/controls.h"

int CComboBox::AddString(const std::wstring& text) const {
    return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

std::wstring CComboBox::GetLBText(int index) const {
    const LRESULT length = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length < 0) {
        return {};
    }
    // CB_GETLBTEXTLEN does not count the terminator that CB_GETLBTEXT writes: an item of 5
    // characters needs room for 6, and the resize below cuts back to 5.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void CRichEditCtrl::SetSel(long start, long end) const {
    CHARRANGE range{start, end};
    Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}
