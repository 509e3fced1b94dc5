// The open handles of this process, each with what it names: the object's type as
// NtQueryObject reports it ("Event", "Thread", "File", ...), the file type or path of
// a file, the name of a named object. When a run leaves a handle behind, the soak
// tests name it with these, so the path that took it can be found.
#pragma once

#include <windows.h>

#include <map>
#include <string>

// What one handle names: the object type, and details that may change while it
// stays the same object (an event's state, a thread's end).
struct HandleEntry {
    std::string type;
    std::string details;
};

// Open handle values and what each names.
using HandleCensus = std::map<ULONG_PTR, HandleEntry>;

HandleCensus TakeHandleCensus();

// The handles of now that before does not hold (or held as another type of object),
// as "0x1a4 Event(auto) made at 0x140012ab0 0x140034cd2, 0x1b0 File(disk) C:\\x" (the
// origin where handle_origins knows it); "none" when there are none.
std::string DescribeNewHandles(const HandleCensus& before, const HandleCensus& now);
