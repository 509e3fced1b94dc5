#include "ui/orvalen_terminal_app.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "channels/display_language.h"
#include "ui/command_line.h"
#include "ui/console_language.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/settings_store.h"
#include "ui/text_conversion.h"

BOOL COrvalenTerminalApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The log pane's window class "RichEdit20W". The library stays loaded until the
    // process ends.
    ::LoadLibraryW(L"RICHED20.DLL");

    // The records folder and the language may come from the command line (command_line.h).
    ConsoleOptions options = ParseConsoleCommandLine(::GetCommandLineW());

    // The language of every text, chosen once before the first window; the per-user
    // setting "Language" is read, never written.
    const Language language = ChooseLanguage(
        options.language, MakeUserRegistryStore()->Read(kLanguageSettingName), DisplayLanguage());
    UseLanguage(language);

    // Ask the restart manager to restart the program with the same records folder and
    // language; no recovery.
    options.language = WidenText(std::string(LanguageWord(language)), CP_UTF8);
    const std::wstring restartLine = RestartArguments(options);
    ::RegisterApplicationRestart(restartLine.c_str(), 0);

    // The station name: the command line's, else the per-user setting "Station" (read,
    // never written), else the computer's name.
    std::wstring station = options.station;
    if (station.empty()) {
        station = MakeUserRegistryStore()->Read(kStationSettingName).value_or(L"");
    }

    // The line folder: the command line's, else the per-user setting "LineFolder" (read,
    // never written); none: nothing is forwarded.
    std::wstring lineFolder = options.lineFolder;
    if (lineFolder.empty()) {
        lineFolder = MakeUserRegistryStore()->Read(kLineFolderSettingName).value_or(L"");
    }

    // The production record and the log mirror go into the records folder; the last
    // port and baud rate, and the job, are kept under HKCU\Software\Orvalen\Orvalen
    // Terminal (the command line's job replaces the remembered one).
    {
        COrvalenTerminalDlg dialog;
        dialog.records.SetFolder(options.recordsFolder);
        dialog.statistics.SetFailAlertOption(options.failAlert);
        dialog.records.SetStation(NarrowText(station, CP_UTF8));
        dialog.records.SetLineFolder(lineFolder);
        dialog.SetStartJob(options.job, options.jobRefusals);
        dialog.SetSocketLifeOption(options.socketLife);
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
