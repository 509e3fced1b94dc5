// CAboutDlg: the About box (dialog 100), opened from the main window's system menu.
#pragma once

#include "ui/resource.h"
#include "ui/wnd/dialog.h"

class CAboutDlg : public CDialogEx {
  public:
    explicit CAboutDlg(HWND parent = nullptr) : CDialogEx(IDD_ABOUTBOX, parent) {}
};
