// Paths of the records folder as the record's code handles them: texts are UTF-8, and
// its files are named by the local day ("2026-12-17.csv", "2026-12-17.log").
#pragma once

#include <filesystem>
#include <string>

// A UTF-8 text as a path, and back.
std::filesystem::path RecordPath(const std::string& text);
std::string RecordPathText(const std::filesystem::path& path);

// True when name is a date "YYYY-MM-DD" followed by extension (".csv", ".log").
bool IsDatedName(const std::string& name, const std::string& extension);
