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

    // The last port and baud rate are kept under HKCU\Software\Orvalen\Orvalen Terminal.
    {
        COrvalenTerminalDlg dialog;
        mainWindow = &dialog;
        dialog.DoModal();  // ends however the window was closed
        mainWindow = nullptr;
        if (dialog.WorkersLeftRunning()) {
            // Workers stuck in a serial call still use the window object and the
            // port: end the process without destroying them (the system ends the
            // threads, then closes the port).
            ::ExitProcess(0);
        }
        // Leaving the scope destroys the window object, which closes the port.
    }
    return FALSE;
}
