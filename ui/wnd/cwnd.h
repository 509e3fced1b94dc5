// CWnd: a window handle with the few operations the console's windows share.
// It does not own the window: the dialog manager creates and destroys controls, and a
// dialog binds each wrapper to its control by ID (CDialogEx::DDX_Control).
//
// Threads: a wrapper is bound and unbound on the user-interface thread. Its handle may
// be read from other threads while the window exists; calls from there are
// synchronous window messages served by the user-interface thread.
#pragma once

#include <windows.h>

#include <string>

class CWnd {
  public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return hwnd; }
    virtual void Attach(HWND window) { hwnd = window; }
    virtual void Detach() { hwnd = nullptr; }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(hwnd, message, wParam, lParam);
    }
    void EnableWindow(bool enable) const { ::EnableWindow(hwnd, enable ? TRUE : FALSE); }
    bool IsWindowEnabled() const { return ::IsWindowEnabled(hwnd) != FALSE; }
    void SetText(const std::wstring& text) const { ::SetWindowTextW(hwnd, text.c_str()); }
    std::wstring GetText() const;

    // Owner-drawn controls draw themselves when their dialog passes WM_DRAWITEM on;
    // true when the item was drawn.
    virtual bool DrawItem(const DRAWITEMSTRUCT& /*item*/) { return false; }

  protected:
    HWND hwnd = nullptr;
};
