#include "handle_origins.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr ULONG kFramesKept = 12;

// Handle value -> the return addresses of the call that made it, as offsets from the
// executable's base. Guarded by originsLock, an SRW lock: it takes no handle itself.
SRWLOCK originsLock = SRWLOCK_INIT;
std::map<ULONG_PTR, std::vector<ULONG_PTR>>* origins = nullptr;

ULONG_PTR ModuleBase() {
    return reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr));
}

__attribute__((noinline)) void Remember(HANDLE handle) {
    if (handle == nullptr) {
        return;
    }
    void* frames[kFramesKept] = {};
    // Skips this function and the Recorder that called it.
    const USHORT count = ::RtlCaptureStackBackTrace(2, kFramesKept, frames, nullptr);
    std::vector<ULONG_PTR> offsets;
    for (USHORT k = 0; k < count; ++k) {
        offsets.push_back(reinterpret_cast<ULONG_PTR>(frames[k]) - ModuleBase());
    }
    ::AcquireSRWLockExclusive(&originsLock);
    (*origins)[reinterpret_cast<ULONG_PTR>(handle)] = std::move(offsets);
    ::ReleaseSRWLockExclusive(&originsLock);
}

// A replacement for one import: calls what the slot held and remembers the handle.
// One instance per signature (the A and W forms of CreateEvent and CreateSemaphore).
template <typename Fn>
struct Recorder;

template <typename... Args>
struct Recorder<HANDLE(WINAPI*)(Args...)> {
    static inline HANDLE(WINAPI* real)(Args...) = nullptr;

    static HANDLE WINAPI Call(Args... args) {
        HANDLE handle = real(args...);
        Remember(handle);
        return handle;
    }
};

// Points the executable's import slot for kernel32's `name` at replacement; returns
// what the slot held, or nullptr when the executable does not import the function.
void* PatchImport(const char* name, void* replacement) {
    const auto base = reinterpret_cast<unsigned char*>(ModuleBase());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         module->Name != 0; ++module) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + module->Name), "KERNEL32.dll") != 0) {
            continue;
        }
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) {
                continue;
            }
            DWORD was = 0;
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &was);
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), was, &was);
            return original;
        }
    }
    return nullptr;
}

template <typename Fn>
void Patch(const char* name, Fn /*signature*/) {
    using Slot = Recorder<Fn>;
    if (void* was = PatchImport(name, reinterpret_cast<void*>(&Slot::Call)); was != nullptr) {
        Slot::real = reinterpret_cast<Fn>(was);
    }
}

}  // namespace

void RecordHandleOrigins() {
    static std::once_flag once;
    std::call_once(once, [] {
        origins = new std::map<ULONG_PTR, std::vector<ULONG_PTR>>;  // kept to the end
        Patch("CreateEventA", &::CreateEventA);
        Patch("CreateEventW", &::CreateEventW);
        Patch("CreateSemaphoreA", &::CreateSemaphoreA);
        Patch("CreateSemaphoreW", &::CreateSemaphoreW);
    });
}

std::string OriginOf(ULONG_PTR handle) {
    if (origins == nullptr) {
        return "";
    }
    const auto base = reinterpret_cast<const unsigned char*>(ModuleBase());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const ULONG_PTR preferred = nt->OptionalHeader.ImageBase;
    std::string text;
    ::AcquireSRWLockShared(&originsLock);
    if (const auto found = origins->find(handle); found != origins->end()) {
        for (ULONG_PTR offset : found->second) {
            char address[24];
            std::snprintf(address, sizeof(address), "0x%llx",
                          static_cast<unsigned long long>(preferred + offset));
            text += (text.empty() ? "" : " ") + std::string(address);
        }
    }
    ::ReleaseSRWLockShared(&originsLock);
    return text;
}
