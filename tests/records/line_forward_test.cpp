// Forwarding records to a line folder, with the platform's real file calls (natively
// and under Wine): a share that goes away for a while, a console closed and started
// again meanwhile, a root that is not there, local numbering that starts again, a
// forward cut by a failure, two forwarders of one folder.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/slim_lock.h"
#include "records/csv.h"
#include "records/day_file.h"
#include "records/line_copy.h"
#include "records/line_forwarder.h"
#include "records/record_writer.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class Scratch {
  public:
    Scratch() {
        std::random_device random;
        path = fs::temp_directory_path() / ("orvalen-line-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

std::chrono::system_clock::time_point At(std::chrono::milliseconds offset = {}) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797470102)) + 123ms + offset;
}

JobResult Result(int channelIndex, const std::string& reason, long offsetMs) {
    JobResult r;
    r.channelIndex = channelIndex;
    r.outcome = JobOutcome::Failed;
    r.step = JobStep::Status;
    r.reason = reason;
    r.started = At(std::chrono::milliseconds(offsetMs));
    r.ended = r.started + 1500ms;
    r.duration = 1500ms;
    return r;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const AttemptContext kStation{"LINE-3", "COM24", 115200};

// Rows "<prefix>1".."<prefix>count", each with a log line; offsets keep rows apart.
void WriteRows(RecordWriter& writer, const std::string& prefix, int count, long offsetMs) {
    for (int i = 1; i <= count; ++i) {
        writer.Add(Result(i - 1, prefix + std::to_string(i), offsetMs + i), kStation);
        writer.AppendLogLine(At(std::chrono::milliseconds(offsetMs + i)),
                             prefix + std::to_string(i) + " \xE7\x83\xA7\xE5\xBD\x95");
    }
    ASSERT_TRUE(writer.Flush(10s));
}

// The reasons of a day file's rows, in order, with the header checked once.
std::vector<std::string> Reasons(const fs::path& file) {
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBFrecord,", 0), 0u) << file;
    const CsvParse parse = ParseCsv(text);
    EXPECT_EQ(parse.completeLength, text.size()) << file;
    std::vector<std::string> reasons;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        EXPECT_NE(parse.rows[i][0], "record") << "a second header at row " << i;
        if (parse.rows[i].size() > 11) {
            reasons.push_back(parse.rows[i][11]);
        }
    }
    return reasons;
}

// The platform's file calls, with the line folder behind a switch: while down, every
// call below it fails as an unreachable share does; onceCut makes the next append to
// the line folder write its bytes and then report a failure; hangOnceMs makes the next
// call below it take that long first, as a share that hangs a while and then answers.
class LineShare : public RecordFiles {
  public:
    explicit LineShare(fs::path root) : root(std::move(root)) {}

    std::string MakeFolder(const fs::path& folder) override {
        Slow(folder);
        return Blocked(folder) ? Unreachable(folder) : real->MakeFolder(folder);
    }
    std::string Read(const fs::path& file, std::string& contents, bool& missing) override {
        Slow(file);
        return Blocked(file) ? Unreachable(file) : real->Read(file, contents, missing);
    }
    std::string ReadFrom(const fs::path& file, std::uint64_t offset, std::string& contents,
                         bool& missing) override {
        Slow(file);
        return Blocked(file) ? Unreachable(file) : real->ReadFrom(file, offset, contents, missing);
    }
    std::string Append(const fs::path& file, std::string_view bytes, bool toDisk) override {
        Slow(file);
        if (Blocked(file)) {
            return Unreachable(file);
        }
        if (Below(file) && onceCut.exchange(false)) {
            real->Append(file, bytes, toDisk);
            return file.string() + ": flushing failed: the network name is no longer available";
        }
        if (Below(file)) {
            ++lineAppends;
        }
        return real->Append(file, bytes, toDisk);
    }
    std::string Replace(const fs::path& file, std::string_view bytes) override {
        Slow(file);
        return Blocked(file) ? Unreachable(file) : real->Replace(file, bytes);
    }
    std::string Lock(const fs::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override {
        return real->Lock(file, bound, lock);
    }
    bool IsFolder(const fs::path& folder) override {
        Slow(folder);
        return !Blocked(folder) && real->IsFolder(folder);
    }
    std::string List(const fs::path& folder, std::vector<std::string>& names) override {
        return real->List(folder, names);
    }

    std::atomic<bool> down{false};
    std::atomic<bool> onceCut{false};
    std::atomic<int> lineAppends{0};
    std::atomic<int> hangOnceMs{0};
    std::atomic<bool> hanging{false};

  private:
    void Slow(const fs::path& path) {
        if (Below(path)) {
            if (const int ms = hangOnceMs.exchange(0); ms > 0) {
                hanging = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                hanging = false;
            }
        }
    }
    bool Below(const fs::path& path) const {
        const auto [end, unused] =
            std::mismatch(root.begin(), root.end(), path.begin(), path.end());
        return end == root.end();
    }
    bool Blocked(const fs::path& path) const { return down && Below(path); }
    static std::string Unreachable(const fs::path& path) {
        return path.string() + ": the network path was not found";
    }

    fs::path root;
    std::shared_ptr<RecordFiles> real = PlatformRecordFiles();
};

struct Station {
    explicit Station(const fs::path& scratch)
        : local(scratch / "local"),
          line(scratch / "line"),
          share(std::make_shared<LineShare>(scratch / "line")) {
        fs::create_directories(line);
    }
    RecordWriterOptions WriterOptions() const {
        RecordWriterOptions options;
        options.folder = local;
        options.retryInterval = 20ms;
        return options;
    }
    LineForwarding Forwarding() const { return LineForwarding(local, line, "LINE-3", share); }
    fs::path LocalDay(const std::string& day) const { return local / "records" / (day + ".csv"); }
    fs::path LineDay(const std::string& day) const {
        return line / "LINE-3" / "records" / (day + ".csv");
    }
    fs::path LocalLog(const std::string& day) const { return local / "logs" / (day + ".log"); }
    fs::path LineLog(const std::string& day) const {
        return line / "LINE-3" / "logs" / (day + ".log");
    }

    fs::path local;
    fs::path line;
    std::shared_ptr<LineShare> share;
};

std::string Day() {
    return DayName(ToLocalTime(At()));
}

// Rows a1..a3 written and forwarded, the files then changed by damage, rows b1 and b2
// written after it; the pass that follows is the caller's.
template <typename Damage>
void ForwardThenDamageAndWriteOn(const Station& station, LineForwarding& forwarding,
                                 Damage damage) {
    {
        RecordWriter writer(station.WriterOptions());
        WriteRows(writer, "a", 3, 0);
    }
    ASSERT_EQ(forwarding.Pass().error, "");
    damage();
    RecordWriter writer(station.WriterOptions());
    WriteRows(writer, "b", 2, 100);
}

TEST(LineForward, RowsWaitLocallyThroughAnOutageAndARestartAndArriveOnceInOrder) {
    Scratch scratch;
    Station station(scratch.path);
    std::vector<ForwarderReport> reports;
    SlimLock reportsLock;
    const auto options = [&] {
        LineForwarderOptions options;
        options.localFolder = station.local;
        options.lineFolder = station.line;
        options.station = "LINE-3";
        options.files = station.share;
        options.retryInterval = 20ms;
        options.report = [&](const ForwarderReport& report) {
            std::lock_guard<SlimLock> hold(reportsLock);
            reports.push_back(report);
        };
        return options;
    };
    {
        LineForwarder forwarder(options());
        RecordWriterOptions writerOptions = station.WriterOptions();
        writerOptions.written = forwarder.Poker();
        RecordWriter writer(writerOptions);
        WriteRows(writer, "a", 3, 0);
        ASSERT_TRUE(forwarder.ForwardNow(10s));
        EXPECT_EQ(Reasons(station.LineDay(Day())), (std::vector<std::string>{"a1", "a2", "a3"}));

        station.share->down = true;
        WriteRows(writer, "b", 2, 100);
        EXPECT_FALSE(forwarder.ForwardNow(100ms));
        // The console is closed with the share still away.
    }
    {
        LineForwarder forwarder(options());
        RecordWriterOptions writerOptions = station.WriterOptions();
        writerOptions.written = forwarder.Poker();
        RecordWriter writer(writerOptions);
        WriteRows(writer, "c", 2, 200);
        EXPECT_FALSE(forwarder.ForwardNow(100ms));
        EXPECT_EQ(Reasons(station.LineDay(Day())), (std::vector<std::string>{"a1", "a2", "a3"}));

        station.share->down = false;
        ASSERT_TRUE(forwarder.ForwardNow(10s));
        ASSERT_TRUE(forwarder.ForwardNow(10s));  // a second pass forwards nothing again
        EXPECT_EQ(forwarder.Counts().rows, 4u);
    }
    EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
    EXPECT_EQ(Reasons(station.LineDay(Day())),
              (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "c1", "c2"}));
    EXPECT_EQ(ReadFile(station.LineLog(Day())), ReadFile(station.LocalLog(Day())));
    EXPECT_NE(ReadFile(station.LineLog(Day())).find(" c2 \xE7\x83\xA7"), std::string::npos);

    // One stop for each console, one catching up with what waited.
    std::lock_guard<SlimLock> hold(reportsLock);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].kind, ForwarderReport::Stopped);
    EXPECT_NE(reports[0].error.find(station.line.string()), std::string::npos) << reports[0].error;
    EXPECT_EQ(reports[1].kind, ForwarderReport::Stopped);
    EXPECT_EQ(reports[2].kind, ForwarderReport::CaughtUp);
    EXPECT_EQ(reports[2].rows, 4u);
    EXPECT_EQ(reports[2].lines, 4u);
}

TEST(LineForward, AMissingRootIsNotMadeOnlyTheStationFoldersBelowIt) {
    Scratch scratch;
    Station station(scratch.path);
    fs::remove(station.line);
    {
        RecordWriter writer(station.WriterOptions());
        WriteRows(writer, "a", 2, 0);
    }
    LineForwarding forwarding = station.Forwarding();
    const ForwardPass pass = forwarding.Pass();
    EXPECT_NE(pass.error.find("the line folder does not exist"), std::string::npos) << pass.error;
    EXPECT_FALSE(fs::exists(station.line));
    EXPECT_EQ(pass.rows, 0u);

    fs::create_directory(station.line);  // the share is mounted
    const ForwardPass again = forwarding.Pass();
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.rows, 2u);
    EXPECT_EQ(again.lines, 2u);
    EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
}

TEST(LineForward, LocalFilesStartedAgainAreNotForwardedTwice) {
    struct Case {
        const char* name;
        // Done to the local folder after a1..a3 were forwarded; b1, b2 are written after.
        void (*act)(const fs::path& local, const std::string& day);
        std::vector<std::string> lineReasons;
    };
    const Case cases[] = {
        {"day file, lock file and forwarding state removed: numbering starts at 1 again",
         [](const fs::path& local, const std::string&) { fs::remove_all(local / "records"); },
         {"a1", "a2", "a3", "b1", "b2"}},
        {"day file restored from a backup without its forwarding state",
         [](const fs::path& local, const std::string& day) {
             const fs::path file = local / "records" / (day + ".csv");
             const std::string kept = ReadFile(file);
             fs::remove(file);
             fs::remove(ForwardStateFile(file, "LINE-3"));
             std::ofstream(file, std::ios::binary) << kept;
         },
         {"a1", "a2", "a3", "b1", "b2"}},
        {"forwarding state from another day file (it does not match)",
         [](const fs::path& local, const std::string& day) {
             const fs::path state = ForwardStateFile(local / "records" / (day + ".csv"), "LINE-3");
             std::ofstream(state, std::ios::binary | std::ios::trunc) << "40 40 4\r\nxxxx";
         },
         {"a1", "a2", "a3", "b1", "b2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        Station station(scratch.path);
        LineForwarding forwarding = station.Forwarding();
        ASSERT_NO_FATAL_FAILURE(
            ForwardThenDamageAndWriteOn(station, forwarding, [&] { c.act(station.local, Day()); }));
        const ForwardPass pass = forwarding.Pass();
        EXPECT_EQ(pass.error, "");
        EXPECT_EQ(pass.rows, 2u);
        EXPECT_EQ(Reasons(station.LineDay(Day())), c.lineReasons);
        EXPECT_EQ(forwarding.Pass().rows, 0u);
        // The log is a mirror: its copy ends with what the local one ends with.
        const std::string localLog = ReadFile(station.LocalLog(Day()));
        const std::string lineLog = ReadFile(station.LineLog(Day()));
        EXPECT_EQ(lineLog.substr(lineLog.size() - localLog.size()), localLog);
    }
}

TEST(LineForward, AForwardCutByAFailureIsNotSentTwiceAndPartialRowsWait) {
    Scratch scratch;
    Station station(scratch.path);
    LineForwarding forwarding = station.Forwarding();
    {
        RecordWriter writer(station.WriterOptions());
        WriteRows(writer, "a", 2, 0);
    }
    ASSERT_EQ(forwarding.Pass().error, "");
    {
        RecordWriter writer(station.WriterOptions());
        WriteRows(writer, "b", 2, 100);
    }
    station.share->onceCut = true;  // the bytes arrive, the failure is what is seen
    EXPECT_NE(forwarding.Pass().error, "");
    EXPECT_EQ(forwarding.Pass().error, "");
    EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));

    // A row still being written locally (no line break yet) stays until it is whole.
    const std::string whole = ReadFile(station.LocalDay(Day()));
    const std::string lastRow = whole.substr(whole.rfind("\r\n", whole.size() - 3) + 2);
    std::string cutRow = lastRow;
    cutRow.replace(0, 1, "9");
    std::ofstream(station.LocalDay(Day()), std::ios::binary | std::ios::app)
        << cutRow.substr(0, 20);
    const ForwardPass partial = forwarding.Pass();
    EXPECT_EQ(partial.rows, 0u);
    EXPECT_EQ(ReadFile(station.LineDay(Day())), whole);
    std::ofstream(station.LocalDay(Day()), std::ios::binary | std::ios::app) << cutRow.substr(20);
    EXPECT_EQ(forwarding.Pass().rows, 1u);
    EXPECT_EQ(ReadFile(station.LineDay(Day())), whole + cutRow);
}

TEST(LineForward, TwoForwardersOfOneFolderSendEachByteOnce) {
    Scratch scratch;
    Station station(scratch.path);
    RecordWriter writer(station.WriterOptions());
    std::atomic<bool> writing{true};
    std::vector<std::thread> forwarders;
    for (int i = 0; i < 2; ++i) {
        forwarders.emplace_back([&] {
            LineForwarding forwarding = station.Forwarding();
            while (writing) {
                EXPECT_EQ(forwarding.Pass().error, "");
            }
            EXPECT_EQ(forwarding.Pass().error, "");
        });
    }
    for (int batch = 0; batch < 20; ++batch) {
        WriteRows(writer, "r" + std::to_string(batch) + "-", 5, batch * 10);
    }
    writing = false;
    for (std::thread& forwarder : forwarders) {
        forwarder.join();
    }
    EXPECT_EQ(station.Forwarding().Pass().rows, 0u);
    EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
    EXPECT_EQ(ReadFile(station.LineLog(Day())), ReadFile(station.LocalLog(Day())));
    EXPECT_EQ(Reasons(station.LineDay(Day())).size(), 100u);
}

// A line copy damaged after a1..a3 were forwarded (a copy tool or a share that lost its
// tail), with and without the forwarding state; b1, b2 are written after. The next pass
// leaves both copies byte for byte the local files: every row once, whole, in order.
TEST(LineForward, DamagedLineCopiesAreMadeWhole) {
    struct Case {
        const char* name;
        bool keepState;
        std::string (*cutDay)(const std::string& copy);  // the day file's copy afterwards
        std::string (*cutLog)(const std::string& copy);
    };
    const auto midRow = [](const std::string& copy) { return copy.substr(0, copy.size() - 9); };
    const auto header = [](const std::string&) { return std::string(kRecordFileStart); };
    const auto inHeader = [](const std::string& copy) { return copy.substr(0, 12); };
    const auto empty = [](const std::string&) { return std::string(); };
    const auto foreign = [](const std::string& copy) { return copy + "9,2026-12-17 01:"; };
    const auto same = [](const std::string& copy) { return copy; };
    const Case cases[] = {
        {"cut mid-row, with state", true, midRow, midRow},
        {"cut mid-row, without state", false, midRow, midRow},
        {"cut to the header, with state", true, header, empty},
        {"cut to the header, without state", false, header, empty},
        {"cut inside the header, with state", true, inHeader, empty},
        {"a cut row that is not the next one, without state", false, foreign, foreign},
        {"a cut row that is not the next one, with state", true, foreign, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        Station station(scratch.path);
        LineForwarding forwarding = station.Forwarding();
        ASSERT_NO_FATAL_FAILURE(ForwardThenDamageAndWriteOn(station, forwarding, [&] {
            std::ofstream(station.LineDay(Day()), std::ios::binary | std::ios::trunc)
                << c.cutDay(ReadFile(station.LineDay(Day())));
            std::ofstream(station.LineLog(Day()), std::ios::binary | std::ios::trunc)
                << c.cutLog(ReadFile(station.LineLog(Day())));
            if (!c.keepState) {
                fs::remove(ForwardStateFile(station.LocalDay(Day()), "LINE-3"));
                fs::remove(ForwardStateFile(station.LocalLog(Day()), "LINE-3"));
            }
        }));
        EXPECT_EQ(forwarding.Pass().error, "");
        EXPECT_EQ(Reasons(station.LineDay(Day())),
                  (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}));
        EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
        EXPECT_EQ(ReadFile(station.LineLog(Day())), ReadFile(station.LocalLog(Day())));
        const ForwardPass again = forwarding.Pass();
        EXPECT_EQ(again.rows + again.lines, 0u) << "nothing sent twice";
        EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
    }
}

// Two station names forwarding one records folder (a console and a runner named apart):
// each line copy gets every row, once, in order.
TEST(LineForward, TwoStationNamesOnOneFolderEachKeepTheirCopyWhole) {
    Scratch scratch;
    Station station(scratch.path);
    LineForwarding east(station.local, station.line, "LINE-3", station.share);
    LineForwarding west(station.local, station.line, "LINE-4", station.share);
    RecordWriter writer(station.WriterOptions());
    for (int batch = 0; batch < 4; ++batch) {
        WriteRows(writer, "r" + std::to_string(batch) + "-", 2, batch * 10);
        EXPECT_EQ((batch % 2 == 0 ? east : west).Pass().error, "");
    }
    EXPECT_EQ(east.Pass().error, "");
    EXPECT_EQ(west.Pass().error, "");
    const std::string local = ReadFile(station.LocalDay(Day()));
    EXPECT_EQ(ReadFile(station.line / "LINE-3" / "records" / (Day() + ".csv")), local);
    EXPECT_EQ(ReadFile(station.line / "LINE-4" / "records" / (Day() + ".csv")), local);
    EXPECT_EQ(Reasons(station.line / "LINE-4" / "records" / (Day() + ".csv")).size(), 8u);
}

// Another forwarder holding the folder's forwarding lock past the bound (a slow share)
// means this pass is its: skipped, neither a stop nor a failure.
TEST(LineForward, ABusyForwardLockSkipsThePass) {
    Scratch scratch;
    Station station(scratch.path);
    {
        RecordWriter writer(station.WriterOptions());
        WriteRows(writer, "a", 2, 0);
    }
    std::unique_ptr<RecordLock> other;
    ASSERT_EQ(PlatformRecordFiles()->Lock(station.local / "records" / kForwardLockName, 1s, other),
              "");
    LineForwarding forwarding(station.local, station.line, "LINE-3", station.share, 50ms);
    const ForwardPass skipped = forwarding.Pass();
    EXPECT_TRUE(skipped.skipped);
    EXPECT_EQ(skipped.error, "");

    std::vector<ForwarderReport> reports;
    SlimLock reportsLock;
    LineForwarderOptions options;
    options.localFolder = station.local;
    options.lineFolder = station.line;
    options.station = "LINE-3";
    options.files = station.share;
    options.retryInterval = 20ms;
    options.report = [&](const ForwarderReport& report) {
        std::lock_guard<SlimLock> hold(reportsLock);
        reports.push_back(report);
    };
    LineForwarder forwarder(options);
    // The first pass waits out the lock's bound (2 s) and is skipped.
    ASSERT_TRUE(PollUntil(10s, [&] { return forwarder.Counts().passes >= 1; }));
    EXPECT_FALSE(forwarder.Counts().stopped);
    other.reset();
    EXPECT_TRUE(forwarder.ForwardNow(10s));
    EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
    std::lock_guard<SlimLock> hold(reportsLock);
    EXPECT_TRUE(reports.empty()) << "no stop, so no catching up either";
}

// The forwarder's close takes an end's deadline, what the steps before it left: a pass
// hanging on the share past it is left behind (and finishes on its own, owning what it
// uses); one that answers within it finishes first, as before.
TEST(LineForward, ACloseEndsByTheEndsDeadlineWhileTheShareHangs) {
    const struct {
        const char* name;
        int hangMs;
        std::chrono::milliseconds left;
        bool ended;
    } cases[] = {
        // The hang ends before the forwarder's own bound (kCloseBound): a close that kept
        // a bound of its own would wait for it.
        {"hangs past the deadline", 2000, 300ms, false},
        {"answers within the deadline", 300, 20s, true},
    };
    static_assert(2000ms < LineForwarder::kCloseBound);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        Station station(scratch.path);
        {
            RecordWriter writer(station.WriterOptions());
            WriteRows(writer, "a", 2, 0);
        }
        station.share->hangOnceMs = c.hangMs;
        LineForwarderOptions options;
        options.localFolder = station.local;
        options.lineFolder = station.line;
        options.station = "LINE-3";
        options.files = station.share;
        auto forwarder = std::make_unique<LineForwarder>(std::move(options));
        ASSERT_TRUE(PollUntil(10s, [&] { return station.share->hanging.load(); }));

        const EndDeadline deadline = EndDeadline::In(c.left);
        EXPECT_EQ(forwarder->CloseBy(deadline), c.ended);
        if (!c.ended) {
            EXPECT_TRUE(station.share->hanging);  // left in the call, not waited for
            EXPECT_TRUE(deadline.Passed());       // and given the time there was
        } else {
            EXPECT_EQ(forwarder->Counts().rows, 2u);
        }
        EXPECT_EQ(forwarder->CloseBy(EndDeadline::In(10s)), c.ended);  // closes once
        forwarder.reset();

        // The pass left behind ends by itself and lets go of the share.
        ASSERT_TRUE(PollUntil(20s, [&] { return station.share.use_count() == 1; }));
        EXPECT_EQ(ReadFile(station.LineDay(Day())), ReadFile(station.LocalDay(Day())));
    }
}

TEST(LineForward, StationNamesBecomeOneFolderName) {
    const struct {
        const char* station;
        const char* folder;
    } cases[] = {{"LINE-3", "LINE-3"},
                 {"A/B\\C:D", "A_B_C_D"},
                 {"..", "_"},
                 {"", "_"},
                 {"X*?\"<>|~", "X_______"},
                 {"\xE5\xB7\xA5\xE4\xBD\x8D", "\xE5\xB7\xA5\xE4\xBD\x8D"},
                 // Device names, with or without an extension, in any case.
                 {"CON", "CON_"},
                 {"NUL.TXT", "NUL_.TXT"},
                 {"COM1", "COM1_"},
                 {"LPT9.LOG", "LPT9_.LOG"},
                 {"COM0", "COM0"},
                 {"CONSOLE", "CONSOLE"},
                 {"aux", "aux_~e"},
                 // Trailing dots and spaces, which Windows drops.
                 {"LINE 3.", "LINE 3_"},
                 {"LINE 3 . ", "LINE 3___"},
                 // Names that differ only in case keep folders apart.
                 {"line-3", "line-3~f"},
                 {"Line-3", "Line-3~7"},
                 {"Line 3 east", "Line 3 east~7f"},
                 {"a.b", "a.b~c"}};
    for (const auto& c : cases) {
        EXPECT_EQ(StationFolderName(c.station), c.folder) << c.station;
    }
}

}  // namespace
