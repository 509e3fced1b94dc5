// How long the console's start takes to count a lot: 1,000,000 rows of the lot across 30
// day files (a month of one station, other lots' rows between), read by
// ReadLotProgress as the console and orvalen-run read them before the first start.
// Prints key=value lines for scripts/bench; a benchmark, not a test: nothing passes or
// fails on a figure.
//
//   orvalen-bench-lot [FOLDER] [ROWS] [DAYS] [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/csv.h"
#include "records/record_line.h"
#include "report/lot_progress.h"

namespace {

using Clock = std::chrono::steady_clock;

// Day files of `rows` rows of lot L-BENCH in total, one in ten of another lot beside
// them, every 30th a failure.
std::uint64_t WriteDays(const std::filesystem::path& folder, long rows, int days) {
    std::filesystem::create_directories(folder);
    std::uint64_t good = 0;
    long written = 0;
    for (int day = 1; day <= days; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "2026-11-%02d.csv", day);
        std::string text = kRecordFileStart;
        const long inDay = rows * day / days - written;
        for (long i = 0; i < inDay + inDay / 10; ++i) {
            const bool ours = i % 11 != 10;
            const bool ok = i % 30 != 29;
            char when[40];
            std::snprintf(when, sizeof when, "2026-11-%02dT%02ld:%02ld:%02ld.%03ld+08:00", day,
                          i / 3600 % 24, i / 60 % 60, i % 60, i % 1000);
            text += CsvRow({std::to_string(i + 1), when, when, "12400", "LINE-3-EAST", "COM24",
                            "115200", std::to_string(i % 24 + 1), ok ? "succeeded" : "failed",
                            "status", "", "", ok ? "1" : "2", "4", ours ? "L-BENCH" : "L-OTHER",
                            "BOARD-A rev 2", "operator 07"});
            if (ours && ok) {
                ++good;
            }
        }
        written += inDay;
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "orvalen-bench-lot";
    const long rows = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int days = argc > 3 ? std::atoi(argv[3]) : 30;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    std::filesystem::remove_all(folder);
    const std::uint64_t expected = WriteDays(folder, rows, days);
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        bytes += entry.file_size();
    }
    std::vector<double> ms;
    std::uint64_t good = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const LotProgress progress = ReadLotProgress(folder, "L-BENCH");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        good = progress.good;
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "lot_rows=%ld\nlot_days=%d\nlot_file_mb=%.1f\nlot_good=%llu\nlot_good_expected=%llu\n",
        rows, days, static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(good),
        static_cast<unsigned long long>(expected));
    std::printf("lot_count_ms_median=%.1f\nlot_count_ms_max=%.1f\n", ms[ms.size() / 2], ms.back());
    std::filesystem::remove_all(folder);
    return good == expected ? 0 : 1;
}
