/*
 * Streams one day file through a sink that keeps, for each channel, the matching row with the
 * highest record number, then copies the outcomes into the result. The folder and its listing are
 * looked at first, so an absent folder or file gives an empty result with no error, while a failed
 * listing or read leaves its text in error.
 */
#include "report/last_outcomes.h"

#include <cstdint>

#include "report/record_scan.h"
#include "report/record_stream.h"

namespace {

class LastRowSink : public RecordSink {
  public:
    LastRowSink(const std::string& station, const std::string& port)
        : station(station), port(port) {}

    void Row(const RecordRow& row) override {
        if (row.station != station || row.port != port) {
            return;
        }
        auto [at, added] = last.try_emplace(row.channel, Last{row.record, row.outcome});
        // On equal record numbers the later row wins. Records 7, 9, 8 on one channel leave 9,
        // whatever their order in the file.
        if (!added && row.record >= at->second.record) {
            at->second = Last{row.record, row.outcome};
        }
    }
    void Skipped(std::uint64_t, std::string_view) override {}

    struct Last {
        std::uint64_t record = 0;
        JobOutcome outcome = JobOutcome::Interrupted;
    };
    std::map<int, Last> last;

  private:
    // References, so the strings given to the constructor must outlive the sink.
    const std::string& station;
    const std::string& port;
};

}  // namespace

LastOutcomes ReadLastOutcomes(ReportFiles& files, const std::filesystem::path& dayFile,
                              const std::string& station, const std::string& port) {
    LastOutcomes result;
    if (!files.IsFolder(dayFile.parent_path())) {
        return result;
    }
    std::vector<ReportFiles::Entry> entries;
    if (result.error = files.List(dayFile.parent_path(), entries); !result.error.empty()) {
        return result;
    }
    bool present = false;
    for (const ReportFiles::Entry& entry : entries) {
        present |= !entry.folder && entry.name == dayFile.filename();
    }
    if (!present) {
        return result;
    }
    LastRowSink sink(station, port);
    RecordStream stream(sink, 1 << 16);
    result.error = StreamDayFile(files, dayFile, stream);
    // Runs after a failed read too: outcomes of rows read before the failure are returned together
    // with the error.
    for (const auto& [channel, last] : sink.last) {
        result.byChannel[channel] = last.outcome;
    }
    return result;
}
