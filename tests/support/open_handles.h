// The open handles of this process, from the system's list of handles (probing each
// handle value where that list is not given). Wine does not count handles
// (GetProcessHandleCount reports 0 there), so tests that check for handles left behind
// list them instead.
#pragma once

#include <windows.h>

#include <vector>

// Open handle values, lowest first.
std::vector<ULONG_PTR> OpenHandleValues();

// The same found by asking each handle value in turn: a call per value, seconds under
// Wine; the fallback, and the check of the list.
std::vector<ULONG_PTR> ProbedHandleValues();
