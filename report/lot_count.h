// LotCount: the console's running count of the current lot's good devices. The lot's
// rows in the records folder are read once, on a thread of its own, when the lot is set
// (ReadLotProgress: every day file, so a lot spans days and restarts); the jobs of the
// lot that end in this console from then on are added as they end. A job that ends while
// the folder is being read may be counted twice (its row read and its end added): the
// figure errs towards more good devices, so a start capped by it never passes the lot's
// quantity.
//
// Usage: Set(lot) at start and when the lot changes; JobEnded from the workers with the
// lot the job ran under; Now() for the figures; notify is called (from any thread) when
// they have changed. Close() (or the destructor) waits for a count that still runs.
//
// Threads: every call may come from any thread; the reading thread, the lock and its
// order are BackgroundCount's (report/background_count.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/job_outcome.h"
#include "report/background_count.h"

class LotCount {
  public:
    // What a read of the folder gives: the lot's good devices, its attempts counted in
    // yield that did not succeed, and what could not be read.
    struct FolderCount {
        std::uint64_t good = 0;
        std::uint64_t failed = 0;
        std::vector<std::string> unreadable;
    };
    using Reader = std::function<FolderCount(const std::filesystem::path&, std::string_view)>;
    // ReadLotProgress (report/lot_progress.h): the one definition of a lot's good devices.
    static FolderCount ReadFolder(const std::filesystem::path& folder, std::string_view lot);

    struct Figures {
        std::string lot;        // "" while no lot is set
        bool counting = false;  // the folder's rows are still being read
        std::uint64_t good = 0;
        std::uint64_t failed = 0;  // attempts counted in yield that did not succeed
        std::vector<std::string> unreadable;

        std::uint64_t CountedInYield() const { return good + failed; }
    };

    // folder: where the day files are (the records folder's "records").
    LotCount(std::filesystem::path folder, std::function<void()> notify, Reader read = ReadFolder);
    ~LotCount();
    LotCount(const LotCount&) = delete;
    LotCount& operator=(const LotCount&) = delete;

    // Counts lot afresh when it differs from the lot set; "" sets none.
    void Set(const std::string& lot);
    void JobEnded(const std::string& lot, JobOutcome outcome);
    Figures Now() const;
    void Close();

  private:
    const std::filesystem::path folder;
    const Reader read;
    BackgroundCount<Figures, FolderCount> count;  // last: its reads use the fields above
};
