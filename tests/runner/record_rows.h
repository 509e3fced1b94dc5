// The runner tests' reading of what a run left in its records folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>

std::string ReadWhole(const std::filesystem::path& file);

// The rows of the folder's day files (folder/records/*.csv) by channel number, as name ->
// field; none when the folder has no records yet. A channel met twice is a test failure.
// The runs' reasons and paths carry no comma or quote, so a split on commas reads them.
std::map<int, std::map<std::string, std::string>> RecordRowsByChannel(
    const std::filesystem::path& folder);
