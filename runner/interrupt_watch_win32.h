// The console control handler of the interrupt watch (interrupt_watch.h), for tests that
// deliver events Windows sends only on a console closing, a logoff or a shutdown.
#pragma once

#include <windows.h>

BOOL WINAPI OnConsoleControl(DWORD event);
