/*
 * Swaps one function pointer in the import table of the running executable, found by walking the
 * headers of its image in memory. Offsets in those headers are relative to the load address, so
 * At() turns them into pointers. ReplaceImport returns the old pointer, which the caller must keep
 * to reach the real function.
 */
#include "tests/serial/win32_import_hook.h"

#include <cstring>

namespace serial_test {

namespace {

template <typename T>
T* At(BYTE* base, DWORD offset) {
    return reinterpret_cast<T*>(base + offset);
}

}  // namespace

void* ReplaceImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = At<IMAGE_NT_HEADERS>(base, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        // DLL names compare without case. Names survive only in the OriginalFirstThunk array,
        // because the loader overwrites FirstThunk with addresses; the two run in parallel.
        if (_stricmp(At<char>(base, entry->Name), dll) != 0 || entry->OriginalFirstThunk == 0) {
            continue;
        }
        auto* names = At<IMAGE_THUNK_DATA>(base, entry->OriginalFirstThunk);
        auto* addresses = At<IMAGE_THUNK_DATA>(base, entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            auto* byName =
                At<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
                continue;
            }
            DWORD protection = 0;
            // The table may be read-only, so the page is made writable for the store and its old
            // protection restored afterwards.
            if (!VirtualProtect(&addresses->u1.Function, sizeof(void*), PAGE_READWRITE,
                                &protection)) {
                return nullptr;
            }
            void* original = reinterpret_cast<void*>(addresses->u1.Function);
            addresses->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof(void*), protection, &protection);
            return original;
        }
    }
    return nullptr;
}

}  // namespace serial_test
