// How long the statistics take to open on a full day: a seeded day file of 100,000
// rows (24 channels, a realistic mix of outcomes, a tenth of the rows on another port)
// read by the console's own DayStatistics, its figures made into the window's model,
// and the statistics window created and filled. Prints key=value lines for
// scripts/bench; a benchmark, not a test: nothing passes or fails on a figure.
//
//   orvalen-bench-statistics.exe [ROWS] [RUNS]
#include <windows.h>

#include <commctrl.h>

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
#include "records/record_files.h"
#include "records/record_line.h"
#include "ui/day_statistics.h"
#include "ui/statistics_dlg.h"
#include "ui/statistics_fill.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// One draw from 0 to 999 against rising bounds gives, per thousand, 965 succeeded, 15 failed, 8
// refused, 5 unanswered, 4 not connected and 3 interrupted. A draw of 979 is a failure, 980 a
// refusal.
JobOutcome PickOutcome(std::mt19937& random) {
    const int draw = static_cast<int>(random() % 1000);
    if (draw < 965) {
        return JobOutcome::Succeeded;
    }
    if (draw < 980) {
        return JobOutcome::Failed;
    }
    if (draw < 988) {
        return JobOutcome::Refused;
    }
    if (draw < 993) {
        return JobOutcome::NoAnswer;
    }
    return draw < 997 ? JobOutcome::NotConnected : JobOutcome::Interrupted;
}

// Today's file of rows rows, in order of their end, spread over the day so far.
void WriteDayFile(const std::filesystem::path& file, long rows, const std::string& station) {
    // The fixed seed repeats channels, outcomes, durations and ports from run to run; the times
    // still move with the hour it is started.
    std::mt19937 random(20261217);
    const auto now = std::chrono::system_clock::now();
    const LocalTime local = ToLocalTime(now);
    const auto midnight = now - std::chrono::hours(local.hour) -
                          std::chrono::minutes(local.minute) - std::chrono::seconds(local.second) -
                          std::chrono::milliseconds(local.millisecond);
    // Started right at midnight the span would be near zero; the floor of one second keeps the end
    // times spread, if slightly into the future.
    const auto span =
        std::max<std::chrono::system_clock::duration>(now - midnight, std::chrono::seconds(1));
    std::string text = kRecordFileStart;
    for (long i = 0; i < rows; ++i) {
        JobResult result;
        result.channelIndex = static_cast<int>(random() % 24);
        result.outcome = PickOutcome(random);
        result.step =
            result.outcome == JobOutcome::Refused ? JobStep::ChannelCheck : JobStep::Status;
        if (result.outcome == JobOutcome::Refused) {
            result.code = 6;
            result.reason = "cmdError:Is Busy Now";
        } else if (result.outcome == JobOutcome::Failed) {
            result.status = 2;
            result.reason = "status 2";
        } else if (result.outcome == JobOutcome::NoAnswer) {
            result.reason = "Timeout...";
        }
        // Multiplying before dividing loses less than a tick per row. At noon with 100,000 rows
        // the ends lie 432 ms apart, i = 50,000 falls at 06:00, and the last row ends one step
        // before now.
        result.ended = midnight + span * i / rows;
        // Between 8,000 and 11,999 ms, taken back from the end, so jobs ending in the first
        // seconds of the day start before midnight.
        result.duration = std::chrono::milliseconds(8000 + static_cast<int>(random() % 4000));
        result.started = result.ended - result.duration;
        result.polls = 20;
        // About one row in ten is on a port other than COM26, the one Load is asked for below.
        const AttemptContext context{station, random() % 10 == 0 ? "COM9" : "COM26", 115200};
        text += RecordLine(static_cast<std::uint64_t>(i + 1), result, context);
    }
    // Binary mode keeps the line ends as built, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(file, std::ios::binary) << text;
}

// Empties the message queue and returns without waiting, unlike a GetMessage loop, so a timed run
// can end.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    const long rows = argc > 1 ? std::wcstol(argv[1], nullptr, 10) : 100000;
    const int runs = argc > 2 ? static_cast<int>(std::wcstol(argv[2], nullptr, 10)) : 5;
    const std::string station = StationName();
    const std::string day = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("orvalen-bench-statistics-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder / "records");
    // The reader is handed the folder and the day, not this path, so the name and layout must
    // match where it looks.
    const std::filesystem::path file = folder / "records" / (day + ".csv");
    WriteDayFile(file, rows, station);

    std::vector<double> read;
    std::vector<double> model;
    std::vector<double> window;
    std::vector<double> open;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point start = Clock::now();
        DayStatistics statistics(folder, station, nullptr);
        statistics.Load(day, "COM26");
        // The read is over when Reading turns false; polling with a sleep can add a millisecond or
        // more to the figure.
        while (statistics.Reading()) {
            ::Sleep(1);
        }
        const Clock::time_point loaded = Clock::now();
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        const StatisticsModel today = ModelOf(statistics.Today(now));
        const StatisticsModel batch = ModelOf(statistics.Batch(now));
        const Clock::time_point modelled = Clock::now();
        CStatisticsDlg dialog(nullptr);
        if (dialog.Create()) {
            dialog.Show(today, batch);
            ::UpdateWindow(dialog.GetSafeHwnd());
            // UpdateWindow paints the dialog itself at once; paints of its child controls come
            // through the queue and have to be pumped to count.
            Pump();
        }
        const Clock::time_point shown = Clock::now();
        // The phases share their end points, so within a run read, model and window add up to
        // open; the separate medians need not.
        read.push_back(Ms(loaded - start));
        model.push_back(Ms(modelled - loaded));
        window.push_back(Ms(shown - modelled));
        open.push_back(Ms(shown - start));
        if (run == 0 && today.attempts == 0) {
            std::fprintf(stderr, "orvalen-bench-statistics: no attempts read\n");
        }
    }
    // Sorts a copy. Five runs give the third smallest value; four also give the third, not the
    // mean of the middle two.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    std::printf("statistics.rows=%ld\n", rows);
    std::printf("statistics.file_mb=%.1f\n",
                static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0));
    std::printf("statistics.read_ms=%.1f\n", median(read));
    std::printf("statistics.model_ms=%.2f\n", median(model));
    std::printf("statistics.window_ms=%.1f\n", median(window));
    std::printf("statistics.open_ms=%.1f\n", median(open));
    // With an error code, a folder that cannot be deleted does not throw, and the exit code stays
    // 0.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
