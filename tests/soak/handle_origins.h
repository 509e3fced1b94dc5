// Where the events and semaphores of this process came from. Once started, every
// CreateEvent and CreateSemaphore that this program's code makes (its own, the C++
// runtime's and the thread library's, all linked into the executable) goes through a
// patched import slot that keeps the caller's return addresses for the handle. When a
// run leaves such a handle behind, its origin names the code that made it.
#pragma once

#include <windows.h>

#include <string>

// Patches the import slots, once per process; later calls do nothing.
void RecordHandleOrigins();

// The return addresses recorded for a handle, innermost first, as addresses at the
// executable's preferred base ("0x1400123ab 0x140045cd0 ..."), so that
// `x86_64-w64-mingw32-addr2line -f -C -i -e soak_tests_wine.exe ADDRESS...` names
// them; "" when the handle was not made through those slots (by Wine itself, or
// before recording started).
std::string OriginOf(ULONG_PTR handle);
