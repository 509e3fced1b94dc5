// How long counting the sockets' insertions takes at a start: a year of one station's
// records (365 day files, 24 channels, about 10 million rows; generated once into FOLDER
// and kept) counted by the report library's CountSocketInsertions as orvalen-run counts
// at its start, with one and two threads, then with every socket replaced a week ago
// (only the last days read). Prints key=value lines for scripts/bench; a benchmark, not
// a test: nothing passes or fails on a figure.
//
//   orvalen-bench-sockets FOLDER [ROWS_PER_DAY] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "records/local_time.h"
#include "records/record_line.h"
#include "records/socket_file.h"
#include "report/socket_insertions.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kStation[] = "BENCH-1";
constexpr char kPort[] = "COM3";
constexpr int kDays = 365;

JobOutcome PickOutcome(std::mt19937& random) {
    const int draw = static_cast<int>(random() % 1000);
    if (draw < 965) {
        return JobOutcome::Succeeded;
    }
    if (draw < 985) {
        return JobOutcome::Failed;
    }
    return draw < 993 ? JobOutcome::NotConnected : JobOutcome::Refused;
}

// The year up to yesterday: day files of rowsPerDay rows each, the channels in turn.
void Generate(const fs::path& records, long rowsPerDay) {
    fs::create_directories(records);
    std::mt19937 random(20261218);
    const AttemptContext context{kStation, kPort, 115200};
    const auto today = std::chrono::system_clock::now();
    std::uint64_t number = 1;
    for (int back = kDays; back >= 1; --back) {
        const auto dayStart = today - std::chrono::hours(24 * back);
        const std::string day = DayName(ToLocalTime(dayStart));
        std::string text = kRecordFileStart;
        for (long i = 0; i < rowsPerDay; ++i) {
            JobResult result;
            result.channelIndex = static_cast<int>(i % 24);
            result.outcome = PickOutcome(random);
            result.step = JobStep::Status;
            result.status = result.outcome == JobOutcome::Succeeded ? 1 : 2;
            result.polls = 40;
            result.duration = std::chrono::milliseconds(2000);
            result.ended = dayStart + std::chrono::milliseconds(i * 3000);
            result.started = result.ended - result.duration;
            text += RecordLine(number++, result, context);
        }
        std::ofstream(records / (day + ".csv"), std::ios::binary) << text;
    }
    std::ofstream(records / "generated", std::ios::binary) << rowsPerDay << "\n";
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The best of runs counts (the first run warms the page cache).
double BestCount(const fs::path& records, int threads, int runs, std::uint64_t& insertions) {
    SocketScope scope{kStation, kPort, {}};
    for (int channel = 1; channel <= 24; ++channel) {
        scope.channels.push_back(channel);
    }
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const SocketInsertions counted =
            CountSocketInsertions(*PlatformReportFiles(), records, scope, threads);
        best = std::min(best, Seconds(Clock::now() - start));
        insertions = 0;
        for (const auto& [key, count] : counted.sockets) {
            insertions += count.insertions;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: orvalen-bench-sockets FOLDER [ROWS_PER_DAY] [RUNS]\n", stderr);
        return 2;
    }
    const fs::path folder = fs::u8path(argv[1]);
    const long rowsPerDay = argc > 2 ? std::atol(argv[2]) : 27400;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path records = folder / "records";
    if (!fs::exists(records / "generated")) {
        fs::remove_all(records);
        Generate(records, rowsPerDay);
    }
    fs::remove(records / kSocketFileName);
    std::uintmax_t bytes = 0;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(records)) {
        if (entry.path().extension() == ".csv") {
            bytes += entry.file_size();
            ++files;
        }
    }
    std::uint64_t insertions = 0;
    const double one = BestCount(records, 1, runs, insertions);
    const double two = BestCount(records, 2, runs, insertions);
    std::printf("sockets.files=%d\nsockets.rows=%ld\nsockets.mb=%.0f\n", files, rowsPerDay * kDays,
                static_cast<double>(bytes) / 1e6);
    std::printf("sockets.insertions=%llu\n", static_cast<unsigned long long>(insertions));
    std::printf("sockets.count_1t_s=%.2f\nsockets.count_2t_s=%.2f\n", one, two);
    std::printf("sockets.rows_per_s=%.0f\n", static_cast<double>(rowsPerDay * kDays) / two);

    // Every socket replaced a week ago: only the day files from the day before are read.
    std::vector<SocketReplacementRow> replaced;
    for (int index = 0; index < 24; ++index) {
        replaced.push_back(
            SocketReplacementRow{std::chrono::system_clock::now() - std::chrono::hours(24 * 7),
                                 kStation, kPort, index, "", 0});
    }
    AppendSocketReplacements(*PlatformRecordFiles(), records, replaced, std::chrono::seconds(5));
    const double week = BestCount(records, 2, runs, insertions);
    std::printf("sockets.replaced_week_ms=%.1f\n", week * 1000);
    fs::remove(records / kSocketFileName);
    return 0;
}
