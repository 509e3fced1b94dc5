/*
 * Reads a run's files back for the tests: one function returns a file's bytes unchanged, the other
 * pairs the fields of each CSV line with the names in that file's first line and keeps the result
 * by channel.
 */
#include "tests/runner/record_rows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<int, std::map<std::string, std::string>> RecordRowsByChannel(
    const std::filesystem::path& folder) {
    std::map<int, std::map<std::string, std::string>> rows;
    std::error_code error;
    // With the error code passed, a missing folder gives false instead of an exception, so tests
    // can poll before the run has made it.
    if (!std::filesystem::is_directory(folder / "records", error)) {
        return rows;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder / "records")) {
        if (entry.path().extension() != ".csv" || entry.path().filename() == "sockets.csv") {
            continue;  // the folder's lock file, forwarding states, socket replacements
        }
        std::ifstream file(entry.path());
        std::string line;
        std::vector<std::string> header;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::vector<std::string> fields;
            std::stringstream split(line);
            std::string field;
            while (std::getline(split, field, ',')) {
                fields.push_back(field);
            }
            // getline yields nothing after a final comma: "3,ok," splits into two fields, and this
            // adds the empty third.
            if (!line.empty() && line.back() == ',') {
                fields.push_back("");
            }
            if (header.empty()) {
                header = fields;  // after the byte-order mark: record,started,...
                continue;
            }
            std::map<std::string, std::string> row;
            for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
                row[header[i]] = fields[i];
            }
            // A row whose channel is absent or empty makes stoi throw.
            const int channel = std::stoi(row["channel"]);
            // The check doesn't stop the reading; the later row replaces the earlier.
            EXPECT_EQ(rows.count(channel), 0u) << "two records of channel " << channel;
            rows[channel] = row;
        }
    }
    return rows;
}
