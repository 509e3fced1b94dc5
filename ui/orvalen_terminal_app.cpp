#include "ui/orvalen_terminal_app.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "channels/display_language.h"
#include "ui/console_language.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/text_conversion.h"
#include "ui/user_settings.h"

namespace {

// The program's arguments (without its own name), UTF-8.
std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count); words != nullptr) {
        for (int i = 1; i < count; ++i) {
            arguments.push_back(NarrowText(words[i], CP_UTF8));
        }
        ::LocalFree(words);
    }
    return arguments;
}

}  // namespace

BOOL COrvalenTerminalApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    CWinApp::InitInstance();

    // The log pane's window class "RichEdit20W". The library stays loaded until the
    // process ends.
    ::LoadLibraryW(L"RICHED20.DLL");

    // The language of every text, chosen once before the first window (the only setting
    // the program reads; it writes none).
    const Language language = ChooseLanguage(
        CommandLineArguments(), UserSettings().ReadText(kLanguageSettingName), DisplayLanguage());
    UseLanguage(language);

    // Ask the restart manager to restart the program in the same language; no recovery.
    const std::wstring restartArguments =
        L"/lang " + WidenText(std::string(LanguageWord(language)), CP_UTF8);
    ::RegisterApplicationRestart(restartArguments.c_str(), 0);
    {
        COrvalenTerminalDlg dialog;
        mainWindow = &dialog;
        dialog.DoModal();  // ends however the window was closed
        mainWindow = nullptr;
        // Leaving the scope destroys the window object, which closes the port.
    }
    return FALSE;
}
