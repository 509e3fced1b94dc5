// The tally beyond the files: the weak-channel rule, rows fed live as jobs end (the
// console's today and last batch), the last 60 minutes, and the platform's file calls
// on a real folder.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>

#include "records/record_line.h"
#include "report/day_files.h"
#include "report/job_row.h"
#include "report/record_scan.h"
#include "report_test_support.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(WeakChannelTest, AtLeastFiveCountedAndMoreThanFifteenPointsUnder) {
    const struct {
        long long succeeded;
        long long failed;
        long long notCounted;
        double stationYield;
        bool weak;
    } cases[] = {
        {3, 2, 0, 0.80, true},    // 0.60: 20 points under
        {3, 1, 5, 0.95, false},   // 4 counted: too few, whatever the yield
        {16, 4, 0, 0.95, false},  // 0.80: exactly 15 points under
        {16, 4, 0, 0.951, true},  // 15.1 points under
        {0, 5, 0, 0.10, false},   // 0.00: 10 points under
        {0, 0, 9, 0.50, false},   // nothing counted: no yield
    };
    for (const auto& c : cases) {
        ChannelFigures channel;
        channel.counts.succeeded = c.succeeded;
        channel.counts.failed = c.failed;
        channel.counts.interrupted = c.notCounted;
        channel.counts.attempts = c.succeeded + c.failed + c.notCounted;
        channel.yield = channel.counts.YieldFraction();
        StationFigures station;
        station.yield = c.stationYield;
        EXPECT_EQ(IsWeakChannel(channel, station), c.weak)
            << c.succeeded << "/" << c.failed << "/" << c.notCounted << " vs " << c.stationYield;
    }
    StationFigures empty;
    ChannelFigures channel;
    channel.counts.attempts = channel.counts.failed = 9;
    channel.yield = 0.0;
    EXPECT_FALSE(IsWeakChannel(channel, empty)) << "a station without a yield has no weak channel";
}

JobResult Job(int channelIndex, JobOutcome outcome, std::chrono::system_clock::time_point ended) {
    JobResult result;
    result.channelIndex = channelIndex;
    result.outcome = outcome;
    result.step = JobStep::Status;
    result.reason = outcome == JobOutcome::Succeeded ? "" : "Verify failed";
    result.started = ended - std::chrono::seconds(2);
    result.ended = ended;
    result.duration = std::chrono::milliseconds(2000);
    return result;
}

TEST(YieldTallyTest, LiveRowsContinueTheDayFileInTheStationsScope) {
    using namespace std::chrono_literals;
    // Today's file: channel 1 failed twice; another station's and port's rows beside.
    const auto now = std::chrono::system_clock::now();
    const AttemptContext here{"S1", "COM3", 115200};
    const AttemptContext otherPort{"S1", "COM4", 115200};
    const AttemptContext otherStation{"S2", "COM3", 115200};
    YieldTally day(YieldScope{{"S1"}, {"COM3"}});
    day.BeginSource();
    AddJobResult(day, Job(0, JobOutcome::Succeeded, now - 3h), here);
    AddJobResult(day, Job(0, JobOutcome::Failed, now - 2h), here);
    AddJobResult(day, Job(0, JobOutcome::Failed, now - 90min), here);
    AddJobResult(day, Job(0, JobOutcome::Failed, now - 80min), otherPort);
    AddJobResult(day, Job(0, JobOutcome::Succeeded, now - 70min), otherStation);
    // The console starts; its jobs are fed as they end, as a source of their own.
    day.BeginSource();
    YieldTally batch(YieldScope{{"S1"}, {"COM3"}});
    for (YieldTally* tally : {&day, &batch}) {
        AddJobResult(*tally, Job(0, JobOutcome::Interrupted, now - 40min), here);
        AddJobResult(*tally, Job(0, JobOutcome::Failed, now - 30min), here);
        AddJobResult(*tally, Job(1, JobOutcome::Succeeded, now - 20min), here);
        AddJobResult(*tally, Job(1, JobOutcome::Succeeded, now - 61min), here);
    }
    const YieldFigures figures = day.Figures();
    ASSERT_EQ(figures.stations.size(), 1u);
    const StationFigures& station = figures.stations[0];
    EXPECT_EQ(station.station, "S1");
    EXPECT_EQ(station.port, "COM3");
    EXPECT_EQ(station.counts.attempts, 7);
    ASSERT_EQ(station.channels.size(), 2u);
    EXPECT_EQ(station.channels[0].longestFailureRun, 3) << "the run goes on from the file";
    EXPECT_EQ(station.channels[0].currentFailureRun, 3);
    EXPECT_EQ(station.channels[0].lastOutcome, JobOutcome::Failed);
    EXPECT_EQ(station.channels[1].counts.succeeded, 2);
    EXPECT_EQ(station.medianBurnMs, 2000.0);

    const YieldFigures last = batch.Figures();
    ASSERT_EQ(last.stations.size(), 1u);
    EXPECT_EQ(last.stations[0].counts.attempts, 4);
    EXPECT_EQ(last.stations[0].channels[0].currentFailureRun, 1);

    const long long nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    EXPECT_EQ(day.SucceededWithin(nowMs), 1) << "61 and 180 minutes ago are out of the hour";
    EXPECT_EQ(day.SucceededWithin(nowMs + 3600000), 0);
    EXPECT_EQ(day.SucceededWithin(nowMs - 3600000), 1) << "61 minutes ago is in the hour before";

    // Merging keeps every figure, and the window of the hour.
    YieldTally merged;
    merged.Merge(std::move(batch));
    EXPECT_EQ(FiguresText(merged.Figures()), FiguresText(last));
    EXPECT_EQ(merged.SucceededWithin(nowMs), 1);
}

TEST(YieldTallyTest, MediansHoldForBurnTimesFarApartAndAcrossMergedTallies) {
    // Burn times close together are counted in a dense window, far ones apart; the
    // median must not care which, nor whether the counts came from a merge.
    const struct {
        std::vector<long long> first;   // succeeded durations in one tally
        std::vector<long long> second;  // and in another, merged into it
        double median;
    } cases[] = {
        {{5, 200000, 400000}, {}, 200000},
        {{1, 1}, {100000, 300000}, 50000.5},
        {{12000, 12001, 90000000}, {12000, 90000000, 90000001}, 45006000.5},
        {{7}, {7, 7, 8}, 7},
    };
    const auto now = std::chrono::system_clock::now();
    const AttemptContext here{"S1", "COM3", 115200};
    for (const auto& c : cases) {
        YieldTally first;
        YieldTally second;
        for (auto [tally, values] : {std::pair{&first, &c.first}, std::pair{&second, &c.second}}) {
            for (long long ms : *values) {
                JobResult job = Job(0, JobOutcome::Succeeded, now);
                job.duration = std::chrono::milliseconds(ms);
                AddJobResult(*tally, job, here);
            }
        }
        first.Merge(std::move(second));
        const YieldFigures figures = first.Figures();
        ASSERT_EQ(figures.stations.size(), 1u);
        EXPECT_EQ(figures.stations[0].channels[0].medianBurnMs, c.median) << c.median;
        EXPECT_EQ(figures.totals.medianBurnMs, c.median) << c.median;
    }
}

// A line's share in memory: `stations` stations of 24 channels, a day file each per
// day for `days` days, every channel's burn times drawn from the same few values spread
// over a minute (a channel that burns two kinds of device).
MemoryFiles LineFiles(int stations, int days, const std::vector<long long>& burns) {
    MemoryFiles files;
    for (int s = 1; s <= stations; ++s) {
        for (int d = 1; d <= days; ++d) {
            char day[32];
            std::snprintf(day, sizeof day, "2026-11-%02d", d);
            std::string text = kRecordFileStart;
            for (std::size_t b = 0; b < burns.size(); ++b) {
                for (int channel = 1; channel <= 24; ++channel) {
                    TestRow row;
                    row.station = "S" + std::to_string(s);
                    row.channel = channel;
                    char ended[96];
                    std::snprintf(ended, sizeof ended, "%sT%02zu:%02d:00.000+08:00", day, 8 + b,
                                  channel);
                    row.ended = ended;
                    row.durationMs = burns[b];
                    text += RowText(row);
                }
            }
            files.files["line/" + std::to_string(s) + "/records/" + day + ".csv"] = text;
        }
    }
    return files;
}

TEST(YieldTallyTest, BurnCountsMemoryFollowsChannelsAndValuesNotFilesOrRows) {
    constexpr int kStations = 10;
    constexpr std::size_t kChannels = kStations * 24;
    const std::vector<long long> burns = {5000, 5003, 12000, 12001, 30000, 45000, 61000, 64999};
    const auto bytesOf = [&](int days, int threads) {
        MemoryFiles files = LineFiles(kStations, days, burns);
        const DayFileSearch found = FindDayFiles(files, {"line"}, "", "");
        EXPECT_EQ(found.files.size(), static_cast<std::size_t>(kStations * days));
        const YieldTally tally = ScanDayFiles(files, found.files, {}, threads);
        EXPECT_EQ(tally.Figures().totals.counts.succeeded,
                  static_cast<long long>(kChannels * burns.size()) * days);
        return tally.AccumulatorBytes().burnCounts;
    };
    const std::size_t days3 = bytesOf(3, 1);
    const std::size_t days30 = bytesOf(30, 1);
    EXPECT_EQ(days30, days3) << "ten times the files and rows, the same values: the same memory";
    // A few hundred bytes per distinct value and channel; a window of counters over the
    // minute these values span would take 256 KiB per channel.
    const std::size_t bound = kChannels * (burns.size() * 512 + 1024);
    EXPECT_LE(days30, bound);
    EXPECT_LE(bytesOf(30, 2), bound) << "two threads' tallies merged";
}

void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(DayFilesTest, PlatformFilesFindEveryRecordsFolderAndNameWhatCannotBeRead) {
    ScratchFolder scratch;
    const std::filesystem::path share = scratch.Path() / "线体";
    TestRow row;
    const std::string day = kRecordFileStart + RowText(row);
    Write(share / "工位1" / "records" / "2026-12-17.csv", day);
    Write(share / "工位1" / "records" / "2026-12-17.csv.partial", day);
    Write(share / "工位1" / "logs" / "2026-12-17.log", "x\r\n");
    Write(share / "b" / "deeper" / "records" / "2026-12-16.csv", day);
    Write(share / "b" / "deeper" / "records" / "2026-13-01.csv", day);
    std::filesystem::create_directory(share / "records-empty");
    const std::shared_ptr<ReportFiles> files = PlatformReportFiles();

    DayFileSearch found = FindDayFiles(*files, {share, scratch.Path() / "missing"}, "", "");
    EXPECT_EQ(found.foldersRead, 1);
    ASSERT_EQ(found.errors.size(), 1u);
    EXPECT_NE(found.errors[0].find("missing"), std::string::npos) << found.errors[0];
    ASSERT_EQ(found.files.size(), 2u);
    EXPECT_EQ(found.files[0].day, "2026-12-16");
    EXPECT_EQ(found.files[1].path, share / "工位1" / "records" / "2026-12-17.csv");

    // The records folder itself, twice: its file once.
    found =
        FindDayFiles(*files, {share / "工位1" / "records", share / "工位1" / "records/"}, "", "");
    EXPECT_EQ(found.files.size(), 1u);

    const YieldTally tally = ScanDayFiles(*files, found.files, {}, 2);
    EXPECT_EQ(tally.Figures().totals.counts.succeeded, 1);

    // A file that vanished between the search and the scan is named, not fatal.
    std::filesystem::remove(share / "工位1" / "records" / "2026-12-17.csv");
    const YieldFigures gone = ScanDayFiles(*files, found.files, {}, 1).Figures();
    EXPECT_EQ(gone.totals.counts.attempts, 0);
    ASSERT_EQ(gone.unreadable.size(), 1u);
    EXPECT_NE(gone.unreadable[0].find("2026-12-17.csv"), std::string::npos) << gone.unreadable[0];
}

// Links met below a folder given are not walked into: one to a folder inside is read
// once by its own path, one out of the folder (a Wine prefix's drive letter to /) and a
// loop are not read at all; a folder given that is itself a link is read.
TEST(DayFilesTest, LinksBelowTheFoldersGivenAreNotWalked) {
    ScratchFolder scratch;
    const std::filesystem::path share = scratch.Path() / "share";
    const std::filesystem::path outside = scratch.Path() / "elsewhere";
    TestRow row;
    const std::string day = kRecordFileStart + RowText(row);
    Write(share / "st1" / "records" / "2026-12-17.csv", day);
    Write(outside / "st9" / "records" / "2026-12-17.csv", day);
    std::filesystem::create_directories(share / "prefix" / "dosdevices");
    std::filesystem::create_directory_symlink("/", share / "prefix" / "dosdevices" / "z:");
    std::filesystem::create_directory_symlink(share / "st1", share / "st1-again");
    std::filesystem::create_directory_symlink(outside / "st9", share / "st9");
    std::filesystem::create_directory_symlink("..", share / "st1" / "up");
    std::filesystem::create_directory_symlink(share, scratch.Path() / "share-link");
    const std::shared_ptr<ReportFiles> files = PlatformReportFiles();

    for (const auto& given : {share, scratch.Path() / "share-link"}) {
        const DayFileSearch found = FindDayFiles(*files, {given}, "", "");
        ASSERT_EQ(found.files.size(), 1u) << given;
        EXPECT_EQ(found.files[0].path, given / "st1" / "records" / "2026-12-17.csv");
        std::vector<std::string> links = found.linksNotWalked;
        std::sort(links.begin(), links.end());
        std::vector<std::string> expected = {
            PathText(given / "prefix" / "dosdevices" / "z:"), PathText(given / "st1" / "up"),
            PathText(given / "st1-again"), PathText(given / "st9")};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(links, expected) << given;
    }
}

}  // namespace
