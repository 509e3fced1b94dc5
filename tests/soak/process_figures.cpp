/*
 * Gathers the process's thread, handle, GUI object and memory figures in one pass and formats them
 * as a single line of text. The handle count is the size of the census kept beside it, so the
 * number and the named handles agree. Private bytes are read last and so include the memory that
 * census holds.
 */
#include "process_figures.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>

namespace {

// Walks the address space region by region from null until VirtualQuery fails past the last user
// address. Reserved space, mapped files and images are left out.
SIZE_T CommittedPrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const char* address = nullptr;
         ::VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
        }
        // A zero size would leave the address unchanged and loop forever.
        if (region.RegionSize == 0) {
            break;
        }
    }
    return total;
}

}  // namespace

// Returns -1 when no snapshot can be taken.
int CountThreadsOfThisProcess() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = ::GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        // A thread snapshot covers the whole system whatever process id is passed, so the owner is
        // compared here, adding 1 or 0.
        count += entry.th32OwnerProcessID == self;
    }
    ::CloseHandle(snapshot);
    return count;
}

ProcessFigures ReadProcessFigures() {
    ProcessFigures figures;
    HANDLE self = ::GetCurrentProcess();
    figures.threads = CountThreadsOfThisProcess();
    figures.openHandles = TakeHandleCensus();
    figures.handles = static_cast<DWORD>(figures.openHandles.size());
    figures.gdiObjects = ::GetGuiResources(self, GR_GDIOBJECTS);
    figures.userObjects = ::GetGuiResources(self, GR_USEROBJECTS);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (::GetProcessMemoryInfo(self, &memory, sizeof(memory))) {
        figures.workingSet = memory.WorkingSetSize;
    }
    figures.privateBytes = CommittedPrivateBytes();
    return figures;
}

namespace {

// Wine's GetGuiResources counts nothing (always 0): its GDI and USER figures say so.
bool GuiObjectsCounted() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Only Wine's ntdll exports this function.
    return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace

std::string Describe(const ProcessFigures& figures) {
    char gui[64] = "gdi=uncounted(Wine) user=uncounted(Wine)";
    if (GuiObjectsCounted()) {
        std::snprintf(gui, sizeof(gui), "gdi=%lu user=%lu",
                      static_cast<unsigned long>(figures.gdiObjects),
                      static_cast<unsigned long>(figures.userObjects));
    }
    char text[200];
    // Division drops part of a KiB: 4194815 bytes print as 4096.
    std::snprintf(text, sizeof(text),
                  "threads=%d handles=%lu %s working_set_kib=%llu private_kib=%llu",
                  figures.threads, static_cast<unsigned long>(figures.handles), gui,
                  static_cast<unsigned long long>(figures.workingSet / 1024),
                  static_cast<unsigned long long>(figures.privateBytes / 1024));
    return text;
}
