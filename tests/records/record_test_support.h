// Helpers of the record tests: a scratch folder, results at fixed times, files read
// back (with Python's csv module as the independent reader).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/job_outcome.h"
#include "tests/support/scratch_folder.h"

// Sets TZ for the process (localtime_r reads it).
void SetTimeZone(const char* tz);

// 2026-12-17T01:15:02.123Z plus offset.
std::chrono::system_clock::time_point At(std::chrono::milliseconds offset = {});

// A result of channel channelIndex with the given outcome, started at At(startMs) and
// lasting durationMs.
JobResult Result(int channelIndex, JobOutcome outcome, JobStep step, long startMs = 0,
                 long durationMs = 1500);

std::string ReadFile(const std::filesystem::path& file);

// The rows of a CSV file as Python's csv module reads them (it also checks the BOM and
// the CRLF line ends); a test failure when the reader refuses the file.
std::vector<std::vector<std::string>> PythonCsvRows(const std::filesystem::path& file);
