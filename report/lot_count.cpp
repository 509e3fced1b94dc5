/*
 * Keeps one lot's good and failed counts from two sources: a read of the records folder, run
 * through BackgroundCount, and the jobs reported as they end. Set starts from zero figures,
 * JobEnded raises them one at a time, and the read's result is added to whatever is there by then.
 */
#include "report/lot_count.h"

#include <utility>

#include "report/lot_progress.h"
#include "report/record_row.h"

LotCount::FolderCount LotCount::ReadFolder(const std::filesystem::path& folder,
                                           std::string_view lot) {
    LotProgress progress = ReadLotProgress(folder, lot);
    return FolderCount{progress.good, progress.failed, std::move(progress.unreadable)};
}

LotCount::LotCount(std::filesystem::path folder, std::function<void()> notify, Reader read)
    : folder(std::move(folder)),
      read(std::move(read)),
      count([this](const std::string& lot) { return this->read(this->folder, lot); },
            [](Figures& figures, FolderCount&& progress) {
                // Added, not assigned, because JobEnded may have raised the figures during the
                // read: 2 jobs ended and 40 good rows read give 42.
                figures.good += progress.good;
                figures.failed += progress.failed;
                figures.unreadable = std::move(progress.unreadable);
                figures.counting = false;
            },
            std::move(notify)) {}

LotCount::~LotCount() {
    Close();
}

void LotCount::Set(const std::string& lot) {
    Figures fresh;
    fresh.lot = lot;
    fresh.counting = !lot.empty();
    count.Set(lot, std::move(fresh));
}

void LotCount::JobEnded(const std::string& lot, JobOutcome outcome) {
    count.Change([&](Figures& figures, const std::string& counted) {
        // A job that ran under an earlier lot can end after the lot has changed, and must not
        // raise the new lot's figures.
        if (lot.empty() || lot != counted) {
            return false;
        }
        if (outcome == JobOutcome::Succeeded) {
            ++figures.good;
        } else if (CountedInYield(outcome)) {
            ++figures.failed;
        } else {
            return false;
        }
        return true;
    });
}

LotCount::Figures LotCount::Now() const {
    return count.Now();
}

void LotCount::Close() {
    count.Close();
}
