// COrvalenTerminalApp: the application object. InitInstance prepares the common
// controls and the RichEdit library, chooses the language (ui/console_language.h),
// registers for restarts, runs the main window modally and returns FALSE: the main
// window's modal loop is the program's only loop. Everything runs on the
// user-interface thread.
#pragma once

#include "ui/wnd/win_app.h"

class COrvalenTerminalApp : public CWinApp {
  public:
    BOOL InitInstance() override;
};
