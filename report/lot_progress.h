// A production lot's progress from the record: its rows in every day file of one
// records folder, whichever day, run or program wrote them (a lot spans days and
// restarts). The one definition of a lot's good devices, shared by the console's start
// and statistics and by orvalen-run's quantity cap.
//
//     LotProgress done = ReadLotProgress(recordsFolder, "L123");
//     remaining = quantity > done.good ? quantity - done.good : 0;
//
// Rows are read with the report's record reader (files with and without the job's
// columns alike; a row without them belongs to no lot). Threads: any; nothing shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_files.h"

struct LotProgress {
    std::uint64_t good = 0;      // rows of the lot that succeeded: its good devices
    std::uint64_t attempts = 0;  // every row of the lot, not connected and interrupted too
    std::uint64_t failed = 0;    // rows counted in yield that did not succeed
    // Day files (or the folder) that could not be read, each with the system's reason:
    // the counts above leave them out.
    std::vector<std::string> unreadable;

    // good / (good + failed), the report's yield; none before a row counted in yield.
    std::optional<double> YieldFraction() const {
        return good + failed == 0 ? std::nullopt
                                  : std::optional<double>(static_cast<double>(good) /
                                                          static_cast<double>(good + failed));
    }
};

// The lot's rows in every day file of the records folder (all days). A folder that does
// not exist yet holds no rows.
LotProgress ReadLotProgress(const std::filesystem::path& folder, std::string_view lot);

// The same through a file seam.
LotProgress ReadLotProgress(ReportFiles& files, const std::filesystem::path& folder,
                            std::string_view lot);
