// The report library's headers for the window's code. <windows.h> defines Yield() as
// an empty macro (a leftover of 16-bit Windows), which would swallow the declaration of
// OutcomeCounts::Yield; the macro is set aside while the library's headers are read.
#pragma once

#include <windows.h>

#pragma push_macro("Yield")
#undef Yield
#include "report/job_row.h"
#include "report/record_stream.h"
#include "report/report_files.h"
#include "report/yield_tally.h"
#pragma pop_macro("Yield")
