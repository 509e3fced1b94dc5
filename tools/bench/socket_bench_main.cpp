// How long counting the sockets' insertions takes at a start: a year of one station's
// records (365 day files, 24 channels, about 10 million rows; generated once into FOLDER
// and kept) counted by the report library's CountSocketInsertions as the console and
// orvalen-run count at their start: with one and two threads and no summaries (the
// first count on a computer), making the day files' summaries, then with them (every
// later start: the last day stands for today, read whole), and with every socket replaced
// a week ago (only the last days read). Beside each, the process's CPU time, and the
// floor: reading the same files and counting their lines, as `wc -l` does. Prints
// key=value lines for scripts/bench; a benchmark, not a test: nothing passes or fails on a
// figure.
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
#include "tools/bench/process_cpu_time.h"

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

struct Timing {
    double seconds = 1e9;
    double cpuSeconds = 0;  // of the same run
};

// The best of runs (the first run warms the page cache).
template <typename Run>
Timing Best(int runs, Run run) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu = ProcessCpuSeconds();
        run();
        const double seconds = Seconds(Clock::now() - start);
        if (seconds < best.seconds) {
            best = Timing{seconds, ProcessCpuSeconds() - cpu};
        }
    }
    return best;
}

std::uint64_t CountOnce(const fs::path& records, const SocketCountOptions& options) {
    SocketScope scope{kStation, kPort, {}};
    for (int channel = 1; channel <= 24; ++channel) {
        scope.channels.push_back(channel);
    }
    const SocketInsertions counted =
        CountSocketInsertions(*PlatformReportFiles(), records, scope, options);
    std::uint64_t insertions = 0;
    for (const auto& [key, count] : counted.sockets) {
        insertions += count.insertions;
    }
    return insertions;
}

// The lines of the day files, read in 1 MB pieces as the reader reads them.
std::uint64_t CountLines(const fs::path& records) {
    std::uint64_t lines = 0;
    std::vector<char> chunk(1 << 20);
    for (const auto& entry : fs::directory_iterator(records)) {
        if (entry.path().extension() != ".csv") {
            continue;
        }
        std::unique_ptr<ReportFiles::Reader> reader;
        if (!PlatformReportFiles()->Open(entry.path(), reader).empty()) {
            continue;
        }
        std::size_t got = 0;
        while (reader->Read(chunk, got).empty() && got > 0) {
            lines +=
                static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.begin() + got, '\n'));
        }
    }
    return lines;
}

void Print(const char* name, const Timing& timing) {
    std::printf("sockets.%s_s=%.3f\nsockets.%s_cpu_s=%.3f\n", name, timing.seconds, name,
                timing.cpuSeconds);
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
    std::string lastDay;
    for (const auto& entry : fs::directory_iterator(records)) {
        if (entry.path().extension() == ".csv" && entry.path().stem().string() > lastDay) {
            lastDay = entry.path().stem().string();
        }
    }
    std::uint64_t insertions = 0;
    std::uint64_t lines = 0;
    const Timing floor = Best(runs, [&] { lines = CountLines(records); });
    const Timing one = Best(runs, [&] { insertions = CountOnce(records, {1, {}, lastDay}); });
    const Timing two = Best(runs, [&] { insertions = CountOnce(records, {2, {}, lastDay}); });
    // The summaries: made once, then used.
    const fs::path summaries = folder / "summaries";
    fs::remove_all(summaries);
    std::uint64_t made = 0;
    const Timing making = Best(1, [&] { made = CountOnce(records, {2, summaries, lastDay}); });
    std::uint64_t used = 0;
    const Timing summarised = Best(runs, [&] {
        used = CountOnce(records, {2, summaries, lastDay});
    });
    std::printf("sockets.files=%d\nsockets.rows=%ld\nsockets.mb=%.0f\nsockets.lines=%llu\n", files,
                rowsPerDay * kDays, static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(lines));
    std::printf("sockets.insertions=%llu\nsockets.same_with_summaries=%s\n",
                static_cast<unsigned long long>(insertions),
                made == insertions && used == insertions ? "yes" : "NO");
    Print("lines", floor);
    Print("count_1t", one);
    Print("count_2t", two);
    Print("making_2t", making);
    Print("summarised_2t", summarised);
    std::printf("sockets.rows_per_s=%.0f\n", static_cast<double>(rowsPerDay * kDays) / two.seconds);

    // Every socket replaced a week ago: only the day files from the day before are read.
    std::vector<SocketReplacementRow> replaced;
    for (int index = 0; index < 24; ++index) {
        replaced.push_back(
            SocketReplacementRow{std::chrono::system_clock::now() - std::chrono::hours(24 * 7),
                                 kStation, kPort, index, "", 0});
    }
    AppendSocketReplacements(*PlatformRecordFiles(), records, replaced, std::chrono::seconds(5));
    const Timing week = Best(runs, [&] { CountOnce(records, {2, {}, lastDay}); });
    std::printf("sockets.replaced_week_ms=%.1f\n", week.seconds * 1000);
    fs::remove(records / kSocketFileName);
    return 0;
}
