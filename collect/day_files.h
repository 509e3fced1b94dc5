// The record day files below a folder: every records/YYYY-MM-DD.csv, at any depth (a
// station's folder, or a line's folder above many of them).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct DayFile {
    std::filesystem::path path;  // absolute
    std::string day;             // "YYYY-MM-DD", a real date
};

// The day files below folder, ordered by path. An empty error when the folder could be
// read; else a message naming it (what was found until then is still returned).
std::vector<DayFile> FindDayFiles(const std::filesystem::path& folder, std::string& error);

// The day of a file named "YYYY-MM-DD.csv", or an empty string.
std::string DayOfFileName(const std::string& name);
