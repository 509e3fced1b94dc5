/*
 * Counts one lot's rows by streaming a folder's day files, one after another, through a single
 * sink that adds to the result. The overload without a ReportFiles settles whether the folder
 * exists, then hands over to the other, which lists the folder and picks the day files. A file
 * that fails adds its text to unreadable, and the next is still read.
 */
#include "report/lot_progress.h"

#include <algorithm>
#include <system_error>

#include "report/day_files.h"
#include "report/record_scan.h"
#include "report/record_stream.h"

namespace {

class LotSink : public RecordSink {
  public:
    LotSink(std::string_view lot, LotProgress& progress) : lot(lot), progress(progress) {}

    void Row(const RecordRow& row) override {
        if (row.lot != lot) {
            return;
        }
        // Counted before the outcome is looked at, so attempts can exceed good + failed: 7
        // succeeded, 2 failed in yield and 1 interrupted give 10, 7 and 2.
        ++progress.attempts;
        if (row.outcome == JobOutcome::Succeeded) {
            ++progress.good;
        } else if (CountedInYield(row.outcome)) {
            ++progress.failed;
        }
    }
    // A row that does not parse belongs to no lot that can be told.
    void Skipped(std::uint64_t, std::string_view) override {}

  private:
    std::string_view lot;
    LotProgress& progress;
};

}  // namespace

LotProgress ReadLotProgress(ReportFiles& files, const std::filesystem::path& folder,
                            std::string_view lot) {
    LotProgress progress;
    if (lot.empty()) {
        return progress;  // rows without a lot are no lot's
    }
    std::vector<ReportFiles::Entry> entries;
    if (std::string error = files.List(folder, entries); !error.empty()) {
        progress.unreadable.push_back(std::move(error));
        return progress;
    }
    std::vector<std::filesystem::path> dayFiles;
    for (const ReportFiles::Entry& entry : entries) {
        std::string day;
        if (!entry.folder && IsDayFileName(PathText(entry.name), day)) {
            dayFiles.push_back(folder / entry.name);
        }
    }
    // The counts do not depend on the order; sorting gives the texts in unreadable a steady one,
    // whatever order the listing has.
    std::sort(dayFiles.begin(), dayFiles.end());

    LotSink sink(lot, progress);
    // One stream serves all the files: StreamDayFile restarts it before each.
    RecordStream stream(sink);
    for (const std::filesystem::path& file : dayFiles) {
        if (std::string error = StreamDayFile(files, file, stream); !error.empty()) {
            progress.unreadable.push_back(std::move(error));
        }
    }
    return progress;
}

LotProgress ReadLotProgress(const std::filesystem::path& folder, std::string_view lot) {
    std::error_code error;
    // exists() is also false when the check itself fails. Only a folder known to be absent returns
    // here; otherwise the listing goes ahead and can report the reason.
    if (!std::filesystem::exists(folder, error) && !error) {
        return {};
    }
    return ReadLotProgress(*PlatformReportFiles(), folder, lot);
}
