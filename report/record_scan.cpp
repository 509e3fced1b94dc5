#include "report/record_scan.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The stream's rows and skips into a tally, the skips with the file's name.
class TallySink : public RecordSink {
  public:
    explicit TallySink(YieldTally& tally) : tally(tally) {}
    void Row(const RecordRow& row) override { tally.Add(row); }
    void Skipped(std::uint64_t line, std::string_view why) override {
        tally.NoteSkipped(fileOrder, fileName, line, why);
    }
    YieldTally& tally;
    std::string fileName;
    std::size_t fileOrder = 0;
};

void ScanInto(ReportFiles& files, const std::filesystem::path& file, std::size_t fileOrder,
              RecordStream& stream, TallySink& sink) {
    sink.fileName = PathText(file);
    sink.fileOrder = fileOrder;
    std::string error = StreamDayFile(files, file, stream, [&] { sink.tally.BeginSource(); });
    if (!error.empty()) {
        sink.tally.NoteUnreadable(std::move(error));
    }
}

}  // namespace

std::string StreamDayFile(ReportFiles& files, const std::filesystem::path& file,
                          RecordStream& stream, const std::function<void()>& opened) {
    std::unique_ptr<ReportFiles::Reader> reader;
    std::string error = files.Open(file, reader);
    if (!error.empty()) {
        return error;
    }
    if (opened) {
        opened();
    }
    stream.Restart();
    while (true) {
        const std::span<char> space = stream.Space();
        std::size_t got = 0;
        error = reader->Read(space, got);
        if (!error.empty() || got == 0) {
            break;
        }
        stream.Commit(got);
    }
    stream.Finish();
    return error;
}

void ScanDayFile(ReportFiles& files, const std::filesystem::path& file, std::size_t fileOrder,
                 YieldTally& tally, std::size_t chunkBytes) {
    TallySink sink(tally);
    RecordStream stream(sink, chunkBytes);
    ScanInto(files, file, fileOrder, stream, sink);
}

YieldTally ScanDayFiles(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                        const YieldScope& scope, int threads, std::size_t chunkBytes) {
    const std::size_t workers =
        std::max<std::size_t>(1, std::min<std::size_t>(threads > 0 ? threads : 1, dayFiles.size()));
    std::vector<YieldTally> tallies(workers, YieldTally(scope));
    std::atomic<std::size_t> next{0};
    const auto work = [&](YieldTally& tally) {
        TallySink sink(tally);
        RecordStream stream(sink, chunkBytes);
        for (std::size_t i = next++; i < dayFiles.size(); i = next++) {
            ScanInto(files, dayFiles[i].path, i, stream, sink);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) {
        helpers.emplace_back(work, std::ref(tallies[w]));
    }
    work(tallies[0]);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::size_t w = 1; w < workers; ++w) {
        tallies[0].Merge(std::move(tallies[w]));
    }
    return std::move(tallies[0]);
}
