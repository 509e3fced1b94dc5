// The question the main window asks before it closes while channel jobs run.
#pragma once

#include <windows.h>

// True when the operator chooses to close (and stop the jobs). A MessageBox owned by
// owner: its modal loop serves the messages the workers send to the window, so the
// jobs go on while it waits. No is the default button, so that a stray Enter keeps
// the burns running.
bool AskToCloseWhileJobsRun(HWND owner);
