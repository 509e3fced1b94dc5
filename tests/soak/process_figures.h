// What the test process holds at one moment: threads, kernel handles, GDI and USER
// objects, working set and private bytes. The soak test compares these when the
// window is idle.
//
// Under Wine (8) GetProcessHandleCount reports 0, GetGuiResources 0 and the
// PrivateUsage of GetProcessMemoryInfo 0, so handles and private bytes are counted
// here by other means that work on Windows as well.
#pragma once

#include <windows.h>

#include <string>

#include "handle_census.h"

struct ProcessFigures {
    int threads = 0;           // Toolhelp32 snapshot of this process's threads
    DWORD handles = 0;         // handle values that name an open handle
    HandleCensus openHandles;  // those handles, with what each names
    DWORD gdiObjects = 0;      // GetGuiResources: always 0 under Wine
    DWORD userObjects = 0;     // likewise
    SIZE_T workingSet = 0;     // GetProcessMemoryInfo
    SIZE_T privateBytes = 0;   // committed private pages, from VirtualQuery
};

ProcessFigures ReadProcessFigures();
int CountThreadsOfThisProcess();
std::string Describe(const ProcessFigures& figures);
