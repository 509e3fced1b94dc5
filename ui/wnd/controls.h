// Wrappers of the standard controls the console uses; each only sends its control's
// messages. Bound to a dialog's control with CDialogEx::DDX_Control.
#pragma once

#include <windows.h>

#include <richedit.h>

#include <string>

#include "ui/wnd/cwnd.h"

class CButton : public CWnd {};

class CComboBox : public CWnd {
  public:
    // Index of the new item, or a negative error value.
    int AddString(const std::wstring& text) const;
    void ResetContent() const { Send(CB_RESETCONTENT); }
    int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
    // -1 when nothing is selected.
    int GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }
    void SetCurSel(int index) const { Send(CB_SETCURSEL, static_cast<WPARAM>(index)); }
    std::wstring GetLBText(int index) const;
};

// A static control of the bitmap kind.
class CStatic : public CWnd {
  public:
    // Shows bitmap and returns the one shown before; the control does not own either.
    HBITMAP SetBitmap(HBITMAP bitmap) const {
        return reinterpret_cast<HBITMAP>(
            Send(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const {
        return reinterpret_cast<HBITMAP>(Send(STM_GETIMAGE, IMAGE_BITMAP));
    }
};

// A RichEdit 2.0 control ("RichEdit20W").
class CRichEditCtrl : public CWnd {
  public:
    long GetTextLength() const { return static_cast<long>(Send(WM_GETTEXTLENGTH)); }
    long GetLimitText() const { return static_cast<long>(Send(EM_GETLIMITTEXT)); }
    void SetSel(long start, long end) const;
    void ReplaceSel(const std::wstring& text) const {
        Send(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void SetSelectionCharFormat(CHARFORMATW& format) const {
        Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    }
};
