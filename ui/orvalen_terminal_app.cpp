#include "ui/orvalen_terminal_app.h"

#include <windows.h>

#include <commctrl.h>

#include "ui/orvalen_terminal_dlg.h"

BOOL COrvalenTerminalApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The log pane's window class "RichEdit20W". The library stays loaded until the
    // process ends.
    ::LoadLibraryW(L"RICHED20.DLL");

    // Ask the restart manager to restart the program (no command line); no recovery.
    ::RegisterApplicationRestart(nullptr, 0);

    // The program keeps no settings: nothing is read from or written to the registry.
    {
        COrvalenTerminalDlg dialog;
        mainWindow = &dialog;
        dialog.DoModal();  // ends however the window was closed
        mainWindow = nullptr;
        // Leaving the scope destroys the window object, which closes the port.
    }
    return FALSE;
}
