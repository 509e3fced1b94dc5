// Fuzz target: the record reader on any bytes, as a day file. It never crashes, hangs
// or grows its buffer; the rows and skips do not depend on how the bytes are cut into
// pieces (the first byte chooses the piece size); every row handed over is one the
// row parser accepts on its own terms (a channel in range, an outcome, a step); and
// the tally's figures agree with the rows' own count.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "report/record_stream.h"
#include "report/yield_tally.h"

namespace {

class Trace : public RecordSink {
  public:
    std::string seen;
    long long rows = 0;
    YieldTally tally;
    void Row(const RecordRow& row) override {
        FuzzRequire(row.channel >= 1 && row.channel <= kMaxRecordChannel,
                    "a row with a channel out of range");
        FuzzRequire(row.durationMs >= 0 && row.polls >= 0, "a row with a negative count");
        ++rows;
        seen += std::to_string(row.channel);
        seen += OutcomeWord(row.outcome);
        seen.append(row.station);
        seen += '\x1f';
        seen.append(row.reason);
        seen += '\n';
        tally.Add(row);
    }
    void Skipped(std::uint64_t line, std::string_view why) override {
        seen += "skip " + std::to_string(line) + " " + std::string(why) + "\n";
    }
};

void Scan(Trace& trace, std::string_view bytes, std::size_t piece) {
    // A small buffer, so that long rows and refills happen on small inputs.
    RecordStream stream(trace, 64);
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        stream.Feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    stream.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Trace whole;
    Scan(whole, bytes, bytes.size() + 1);
    Trace cut;
    Scan(cut, bytes, piece);
    FuzzRequire(whole.seen == cut.seen, "the rows depend on how the bytes were cut");
    const YieldFigures figures = whole.tally.Figures();
    FuzzRequire(figures.totals.counts.attempts == whole.rows,
                "the tally's attempts are not the rows handed over");
    const OutcomeCounts& c = figures.totals.counts;
    FuzzRequire(c.succeeded + c.failed + c.notConnected + c.interrupted == c.attempts,
                "the outcome counts do not add up to the attempts");
    return 0;
}
