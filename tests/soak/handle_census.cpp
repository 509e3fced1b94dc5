#include "handle_census.h"

#include <winternl.h>

#include <cstdio>

#include "handle_origins.h"
#include "open_handles.h"
#include "ui/text_conversion.h"

// Not declared by the SDK headers; exported by ntdll.
extern "C" NTSTATUS NTAPI NtQueryEvent(HANDLE event, int informationClass, PVOID information,
                                       ULONG length, PULONG returned);
extern "C" NTSTATUS NTAPI NtQuerySemaphore(HANDLE semaphore, int informationClass,
                                           PVOID information, ULONG length, PULONG returned);

namespace {

// ObjectNameInformation; winternl.h names only the basic and type classes.
constexpr auto kObjectNameInformation = static_cast<OBJECT_INFORMATION_CLASS>(1);

std::string Utf8(const UNICODE_STRING& text) {
    return NarrowText(std::wstring(text.Buffer, text.Length / sizeof(wchar_t)), CP_UTF8);
}

// Buffer for NtQueryObject: a UNICODE_STRING followed by its characters.
union ObjectText {
    UNICODE_STRING text;
    unsigned char bytes[1024];
};

std::string TypeOf(HANDLE handle) {
    ObjectText info{};
    ULONG length = 0;
    if (!NT_SUCCESS(
            ::NtQueryObject(handle, ObjectTypeInformation, &info, sizeof(info) - 2, &length))) {
        return "?";
    }
    return Utf8(info.text);
}

// The object's own name (an event, section or key may have one). Not asked of files:
// on Windows the query can block on a pipe that a synchronous read holds.
std::string NameOf(HANDLE handle) {
    ObjectText info{};
    ULONG length = 0;
    if (!NT_SUCCESS(
            ::NtQueryObject(handle, kObjectNameInformation, &info, sizeof(info) - 2, &length))) {
        return "";
    }
    return Utf8(info.text);
}

std::string FileOf(HANDLE handle) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return "(char)";
        case FILE_TYPE_PIPE:
            return "(pipe)";
        case FILE_TYPE_DISK: {
            wchar_t path[MAX_PATH + 1] = {};
            const DWORD length = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH, 0);
            return "(disk) " + (length > 0 && length <= MAX_PATH ? NarrowText(path, CP_UTF8) : "?");
        }
        default:
            return "(unknown)";
    }
}

// How an event resets and whether it is set; an auto-reset event unset is what a
// lock keeps to wait on, a manual-reset one what a thread start or an I/O signals.
std::string EventOf(HANDLE handle) {
    struct {
        int type;  // 0 manual reset (notification), 1 auto reset (synchronization)
        LONG state;
    } info{};
    if (!NT_SUCCESS(NtQueryEvent(handle, 0, &info, sizeof(info), nullptr))) {
        return "";
    }
    return std::string(info.type == 0 ? "(manual" : "(auto") + (info.state ? ", set)" : ")");
}

std::string SemaphoreOf(HANDLE handle) {
    struct {
        LONG count;
        LONG maximum;
    } info{};
    if (!NT_SUCCESS(NtQuerySemaphore(handle, 0, &info, sizeof(info), nullptr))) {
        return "";
    }
    return "(" + std::to_string(info.count) + "/" + std::to_string(info.maximum) + ")";
}

// Which thread, and whether it still runs.
std::string ThreadOf(HANDLE handle) {
    DWORD code = 0;
    const bool ended = ::GetExitCodeThread(handle, &code) && code != STILL_ACTIVE;
    return "(id " + std::to_string(::GetThreadId(handle)) + (ended ? ", ended)" : ")");
}

}  // namespace

HandleCensus TakeHandleCensus() {
    HandleCensus census;
    for (const ULONG_PTR value : OpenHandleValues()) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        HandleEntry entry{TypeOf(handle), ""};
        if (entry.type == "File") {
            entry.details = FileOf(handle);
        } else if (entry.type == "Event") {
            entry.details = EventOf(handle);
        } else if (entry.type == "Semaphore") {
            entry.details = SemaphoreOf(handle);
        } else if (entry.type == "Thread") {
            entry.details = ThreadOf(handle);
        }
        if (entry.type != "File") {
            if (const std::string name = NameOf(handle); !name.empty()) {
                entry.details += " " + name;
            }
        }
        census.emplace(value, std::move(entry));
    }
    return census;
}

std::string DescribeNewHandles(const HandleCensus& before, const HandleCensus& now) {
    std::string text;
    for (const auto& [value, entry] : now) {
        const auto found = before.find(value);
        if (found != before.end() && found->second.type == entry.type) {
            continue;
        }
        char number[24];
        std::snprintf(number, sizeof(number), "0x%llx ", static_cast<unsigned long long>(value));
        text += (text.empty() ? "" : ", ") + std::string(number) + entry.type + entry.details;
        if (const std::string origin = OriginOf(value); !origin.empty()) {
            text += " made at " + origin;
        }
    }
    return text.empty() ? "none" : text;
}
