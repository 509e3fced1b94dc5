#include "ui/orvalen_terminal_app.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "ui/command_line.h"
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

    // The records folder may come from the command line (command_line.h).
    const ConsoleOptions options = ParseConsoleCommandLine(::GetCommandLineW());

    // Ask the restart manager to restart the program with the same records folder; no
    // recovery.
    const std::wstring restartLine = RestartArguments(options);
    ::RegisterApplicationRestart(restartLine.empty() ? nullptr : restartLine.c_str(), 0);

    // Nothing is read from or written to the registry; the production record and the
    // log mirror go into the records folder.
    {
        COrvalenTerminalDlg dialog;
        dialog.records.SetFolder(options.recordsFolder);
        mainWindow = &dialog;
        dialog.DoModal();  // ends however the window was closed
        mainWindow = nullptr;
        // Leaving the scope destroys the window object, which closes the port.
    }
    return FALSE;
}
