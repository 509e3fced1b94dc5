// LocalTime from a Windows SYSTEMTIME already in local time (the log pane's stamp, the
// converted instant of ToLocalTime). The offset is left at 0: the caller knows it, or
// does not need it.
#pragma once

#include <windows.h>

#include "records/local_time.h"

LocalTime FromSystemTime(const SYSTEMTIME& local);
