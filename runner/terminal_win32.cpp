#include <windows.h>

#include "runner/terminal.h"

StdoutKind PrepareStdout() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
        return StdoutKind::NotTerminal;
    }
    // Consoles before Windows 10 refuse the flag: they get plain lines.
    if (!::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return StdoutKind::PlainTerminal;
    }
    return StdoutKind::AnsiTerminal;
}
