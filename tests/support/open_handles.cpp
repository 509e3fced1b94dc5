#include "open_handles.h"

#include <winternl.h>

#include <algorithm>

namespace {

// The system's list of open handles (SystemExtendedHandleInformation): one call that
// names every process's handles, where probing each value costs a call per value (a
// server round trip each under Wine: seconds per count there). The entry's layout is
// the one ntdll fills; the SDK headers do not declare it.
constexpr ULONG kExtendedHandleInformation = 64;

struct HandleEntry {
    PVOID object;
    ULONG_PTR process;
    ULONG_PTR value;
    ULONG access;
    USHORT backTrace;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// This process's handle values from the system's list; false when the system does not
// give it (then the values are probed).
bool ListedHandleValues(std::vector<ULONG_PTR>& values) {
    std::vector<unsigned char> buffer(1 << 16);
    NTSTATUS status = kInfoLengthMismatch;
    for (int tries = 0; tries < 16 && status == kInfoLengthMismatch; ++tries) {
        ULONG needed = 0;
        status = ::NtQuerySystemInformation(
            static_cast<SYSTEM_INFORMATION_CLASS>(kExtendedHandleInformation), buffer.data(),
            static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
        }
    }
    if (!NT_SUCCESS(status)) {
        return false;
    }
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    const ULONG_PTR self = ::GetCurrentProcessId();
    const std::size_t room = (buffer.size() - offsetof(HandleList, entries)) / sizeof(HandleEntry);
    const std::size_t count = std::min<std::size_t>(list->count, room);
    for (std::size_t i = 0; i < count; ++i) {
        if (list->entries[i].process == self) {
            values.push_back(list->entries[i].value);
        }
    }
    std::sort(values.begin(), values.end());
    return true;
}

// Handle values are multiples of four, handed out lowest first; a process with more
// than this many open handles has a leak that the count shows anyway.
constexpr ULONG_PTR kHandleValuesProbed = 16384;

}  // namespace

std::vector<ULONG_PTR> ProbedHandleValues() {
    std::vector<ULONG_PTR> values;
    for (ULONG_PTR value = 4; value <= 4 * kHandleValuesProbed; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            values.push_back(value);
        }
    }
    return values;
}

std::vector<ULONG_PTR> OpenHandleValues() {
    std::vector<ULONG_PTR> values;
    if (ListedHandleValues(values)) {
        return values;
    }
    return ProbedHandleValues();
}
