// Millisecond tick and sleep of the Win32 API. Sleep(1) lasts up to one scheduler
// tick (10 to 16 ms) unless the process has raised the timer resolution.
#include <windows.h>

#include "protocol/tick.h"

std::uint32_t TickCountMs() {
    return static_cast<std::uint32_t>(GetTickCount());
}

void SleepMs(std::uint32_t ms) {
    Sleep(static_cast<DWORD>(ms));
}
