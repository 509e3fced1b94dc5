// How soon a console knows a large lot's good devices: a records folder of 30 day files
// holding ROWS rows of one lot (a realistic mix of outcomes) counted by the console's own
// LotCount. Figures: how long Set() holds the caller (the window's thread) and how long
// until the count is known (until then start-all and the channel buttons refuse with
// "still counting"). Prints key=value lines; a benchmark, not a test.
//
//   orvalen-bench-console-lot [ROWS] [RUNS] [FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "records/local_time.h"
#include "records/record_line.h"
#include "report/lot_count.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void WriteFolder(const std::filesystem::path& records, long rows) {
    std::filesystem::create_directories(records);
    std::mt19937 random(20261218);
    const auto now = std::chrono::system_clock::now();
    constexpr int kDays = 30;
    std::uint64_t number = 0;
    for (int day = 0; day < kDays; ++day) {
        const auto when = now - std::chrono::hours(24 * (kDays - day));
        std::ofstream out(records / (DayName(ToLocalTime(when)) + ".csv"), std::ios::binary);
        out << kRecordFileStart;
        const long count = rows / kDays + (day < rows % kDays ? 1 : 0);
        std::string text;
        for (long i = 0; i < count; ++i) {
            JobResult result;
            result.channelIndex = static_cast<int>(i % 24);
            const int draw = static_cast<int>(random() % 1000);
            result.outcome = draw < 965   ? JobOutcome::Succeeded
                             : draw < 985 ? JobOutcome::Failed
                             : draw < 995 ? JobOutcome::Refused
                                          : JobOutcome::Interrupted;
            result.step = JobStep::Status;
            result.started = when;
            result.ended = when;
            result.duration = std::chrono::milliseconds(1500);
            AttemptContext context{"LINE-3", "COM24", 115200};
            context.job.lot = "L-BENCH";
            context.job.product = "STM32-A";
            context.job.operatorName = "OP";
            text += RecordLine(++number, result, context);
            if (text.size() > (1 << 20)) {
                out << text;
                text.clear();
            }
        }
        out << text;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path folder =
        argc > 3 ? std::filesystem::path(argv[3])
                 : std::filesystem::temp_directory_path() / "orvalen-bench-console-lot";
    const std::filesystem::path records = folder / "records";
    std::filesystem::remove_all(folder);
    WriteFolder(records, rows);
    std::printf("console_lot_rows=%ld\nconsole_lot_day_files=30\n", rows);
    for (int run = 0; run < runs; ++run) {
        LotCount count(records, nullptr);
        const Clock::time_point start = Clock::now();
        count.Set("L-BENCH");
        const Clock::time_point returned = Clock::now();
        while (count.Now().counting) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point counted = Clock::now();
        std::printf("console_lot_set_ms=%.3f\nconsole_lot_counted_ms=%.1f\nconsole_lot_good=%llu\n",
                    Ms(returned - start), Ms(counted - start),
                    static_cast<unsigned long long>(count.Now().good));
    }
    std::filesystem::remove_all(folder);
    return 0;
}
