// CWinApp: the application object. The entry point creates it and calls InitInstance
// once; the program ends when InitInstance returns.
#pragma once

#include <windows.h>

class CWnd;

class CWinApp {
  public:
    CWinApp() = default;
    virtual ~CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE: the program ends without a message loop of its own.
    virtual BOOL InitInstance() { return FALSE; }

  protected:
    // The window that runs the program, while it runs.
    CWnd* mainWindow = nullptr;
};
