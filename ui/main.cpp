// Entry point of Orvalen Terminal.exe.
#include <windows.h>

#include <timeapi.h>

#include "ui/orvalen_terminal_app.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
    // 1 ms timer resolution for the whole run: the link's short sleeps and waits
    // would otherwise last a whole scheduler tick.
    ::timeBeginPeriod(1);
    COrvalenTerminalApp app;
    app.InitInstance();
    ::timeEndPeriod(1);
    return 0;
}
