// Finding record day files: every `records/YYYY-MM-DD.csv` at or below the folders
// given (a records folder's parent, the records folder itself, or any folder above
// several of them). Other files (`.partial`, logs) are left alone.
//
//     DayFileSearch found = FindDayFiles(*PlatformReportFiles(), {share}, "2026-12-01",
//     "2026-12-17"); if (found.foldersRead == 0) { ... none could be read: found.errors say why ...
//     }
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_files.h"

struct DayFile {
    std::filesystem::path path;
    std::string day;  // "YYYY-MM-DD", from the file's name
};

struct DayFileSearch {
    std::vector<DayFile> files;               // by day, then path
    std::vector<std::string> errors;          // folders that could not be read, with why
    std::vector<std::string> linksNotWalked;  // links to folders met below the folders given
    int foldersRead = 0;                      // of the folders given
    // Every day that has a day file below the folders, whatever from and to: ascending,
    // each once (what exists, for a report that selects nothing).
    std::vector<std::string> days;
};

// True for "YYYY-MM-DD.csv" with a valid date; day gets "YYYY-MM-DD".
bool IsDayFileName(std::string_view name, std::string& day);

// Day files of the days from..to (inclusive; an empty bound is open) below folders.
// Folders are searched to a depth of 12. Links to folders below the folders given are
// not walked into: what lies inside a folder given is read once, by its own path, and
// nothing outside it is read (a folder given may itself be a link).
DayFileSearch FindDayFiles(ReportFiles& files, const std::vector<std::filesystem::path>& folders,
                           std::string_view from, std::string_view to);
