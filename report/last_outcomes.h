// The outcome of each channel's last attempt in one day file, for one station and port:
// the last row by record number (the folder numbers its rows in the order they were
// written). Rows that do not parse are not read; a missing file has none.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "channels/job_outcome.h"
#include "report/report_files.h"

struct LastOutcomes {
    std::map<int, JobOutcome> byChannel;  // channel number (1-based) -> outcome
    std::string error;                    // the file could not be read
};

LastOutcomes ReadLastOutcomes(ReportFiles& files, const std::filesystem::path& dayFile,
                              const std::string& station, const std::string& port);
