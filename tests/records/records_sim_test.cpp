// Records of real channel jobs against the simulated controller: one row per job with
// the fields the failure table gives, and a start-all of 24 channels numbered on across
// a restart of the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "record_test_support.h"
#include "recording_host.h"
#include "records/record_writer.h"
#include "serial/serial.h"
#include "simulator_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A test host that also hands each job's end to a record writer, as the window does.
class RecordingStation : public RecordingHost {
  public:
    // The members come up in declaration order, so the simulator already runs and has a device
    // path when the port is opened on it. Only then is the link bound to the port, under the
    // exchange lock. The base host is built before all of them, which is why the link can be used
    // in the body.
    RecordingStation(const std::vector<std::string>& options, RecordWriter& writer)
        : simulator(options),
          port(simulator.DevicePath(), 115200, serial::TimeoutSettings{1, 100, 0, 0, 0}),
          writer(writer) {
        ExchangeGuard hold(link.exchangeLock);
        link.Rebind(&port, NoteCallback());
    }
    // Waits, for at most 10 s, while the members still exist: a worker that is finishing its job
    // calls JobEnded, which needs the writer, and its exchanges go through the port. Members are
    // destroyed only after this body returns.
    ~RecordingStation() override { WaitForWorkers(10s); }

    void JobEnded(const JobResult& result) override {
        RecordingHost::JobEnded(result);
        // The context is fixed text, not the simulator's real device path, which lets the tests
        // compare the station, port and baud columns with constants.
        writer.Add(result, AttemptContext{"LINE-3", "/dev/pts/x", 115200});
    }

    // Keep this order. The port is opened from the simulator's path, and destruction runs
    // backwards, so the port goes before the simulator behind it.
    SimulatorProcess simulator;
    serial::Serial port;
    // Not owned: the writer must outlive the station, so tests declare it first.
    RecordWriter& writer;
};

// Gathers the data rows of all CSV files under the records folder into one list, without their
// header rows.
std::vector<std::vector<std::string>> DataRows(const fs::path& folder) {
    std::vector<std::vector<std::string>> rows;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder / "records")) {
        if (entry.path().extension() == ".csv") {
            files.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting by path makes the row order repeatable
    // when there is more than one file.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        auto fileRows = PythonCsvRows(file);
        // Each file must hold at least its header row, because begin() + 1 on an empty list would
        // be invalid.
        rows.insert(rows.end(), fileRows.begin() + 1, fileRows.end());
    }
    return rows;
}

// outcome, step, code, reason, status, polls: the fields the job decides.
std::string Verdict(const std::vector<std::string>& row) {
    // Column 7, the channel number, leads the text. A burn on channel 7 with two status 0 replies
    // and then a 1 reads "7 succeeded status code= reason=[] status=1 polls=3". A row with too few
    // columns makes at() throw, which fails the test.
    return row.at(7) + " " + row.at(8) + " " + row.at(9) + " code=" + row.at(10) + " reason=[" +
           row.at(11) + "] status=" + row.at(12) + " polls=" + row.at(13);
}

TEST(RecordsAgainstSimulator, EachRowOfTheFailureTableGivesItsRecord) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        // Zero-based, while the simulator options and the record use the channel number: index 6
        // goes with "7=0,0,1" and a row beginning with 7.
        int channelIndex;
        std::string row;
    } cases[] = {
        {"clean burn",
         {"--status-sequence", "7=0,0,1"},
         6,
         "7 succeeded status code= reason=[] status=1 polls=3"},
        {"channel check refused",
         {"--error", "check:5=6"},
         4,
         "5 refused channel_check code=6 reason=[cmdError:Is Busy Now] status= polls=0"},
        {"start refused",
         {"--error", "start:3=9"},
         2,
         "3 refused channel_start code=9 reason=[cmdError:Disconnect Controller(NG)] status= "
         "polls=0"},
        {"status 2",
         {"--status-sequence", "7=0,2"},
         6,
         "7 failed status code= reason=[] status=2 polls=2"},
        {"status query unanswered",
         {"--silent", "status:12"},
         11,
         "12 no_answer status code= reason=[Timeout...] status= polls=1"},
        {"link check refused",
         {"--error", "link:all=0"},
         0,
         "1 refused link_check code=0 reason=[cmdError:Succeed] status= polls=0"},
        {"reply not beginning with A,T",
         {"--stray", "3=00"},
         2,
         "3 no_answer channel_check code= reason=[Package Header Error] status= polls=0"},
        {"unexpected reply command",
         {"--wrong-reply", "check:2"},
         1,
         "2 refused channel_check code= reason=[Unexpected reply command 5] status= polls=0"},
    };
    ScratchFolder scratch;
    RecordWriterOptions options;
    options.folder = scratch.Path();
    // One writer serves all cases while each case gets its own station, so the record numbers run
    // on from case to case.
    RecordWriter writer(options);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStation station(c.options, writer);
        station.MarkChannelPending(c.channelIndex);
        EXPECT_EQ(RunChannelJob(station), 0);
        expected.push_back(c.row);
    }
    // The files are read only after the flush has succeeded; otherwise rows could still be
    // missing.
    ASSERT_TRUE(writer.Flush(10s));
    const auto rows = DataRows(scratch.Path());
    // This has to stop the test, since the loop below uses the row index on cases and expected as
    // well.
    ASSERT_EQ(rows.size(), std::size(cases)) << "one record per job";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(Verdict(rows[i]), expected[i]);
        EXPECT_EQ(rows[i][4], "LINE-3");
        EXPECT_EQ(rows[i][5], "/dev/pts/x");
        EXPECT_EQ(rows[i][6], "115200");
    }
}

TEST(RecordsAgainstSimulator, NoPortGivesANotConnectedRecord) {
    ScratchFolder scratch;
    RecordWriterOptions options;
    options.folder = scratch.Path();
    RecordWriter writer(options);
    {
        // A plain RecordingHost passes nothing to the writer, so the test adds the job's result
        // itself, with an empty port name and baud rate 0. Both must come out as empty fields, not
        // as "0".
        RecordingHost host;
        {
            ExchangeGuard hold(host.link.exchangeLock);
            host.link.Rebind(nullptr, host.NoteCallback());
        }
        host.MarkChannelPending(0);
        EXPECT_EQ(RunChannelJob(host), 0);
        writer.Add(host.Results().at(0), AttemptContext{"LINE-3", "", 0});
    }
    ASSERT_TRUE(writer.Flush(10s));
    const auto rows = DataRows(scratch.Path());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Verdict(rows[0]),
              "1 not_connected link_check code= reason=[SerialPort Not connect] status= polls=0");
    EXPECT_EQ(rows[0][5], "");
    EXPECT_EQ(rows[0][6], "");
}

TEST(RecordsAgainstSimulator, StartAllGivesTwentyFourRecordsNumberedOnAcrossARestart) {
    ScratchFolder scratch;
    RecordWriterOptions options;
    options.folder = scratch.Path();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Writer and station live for one run only. The station is destroyed first, then the
        // writer, and the second run's new writer must find the last number in the same folder.
        RecordWriter writer(options);
        RecordingStation station({"--burn-ms", "100"}, writer);
        RequestAllChannels(station);
        // Workers first, then the flush: a job ending after the flush would add a record that the
        // flush did not cover.
        ASSERT_TRUE(station.WaitForWorkers(60s));
        ASSERT_TRUE(writer.Flush(10s));
    }
    const auto rows = DataRows(scratch.Path());
    ASSERT_EQ(rows.size(), 48u);
    for (int run = 0; run < 2; ++run) {
        std::set<std::string> channels;
        for (int i = 0; i < 24; ++i) {
            // Rows are in writing order, so run 1 begins at row 24, whose number must be 25.
            const auto& row = rows[static_cast<std::size_t>(run * 24 + i)];
            EXPECT_EQ(row[0], std::to_string(run * 24 + i + 1)) << "numbers run on";
            EXPECT_EQ(row[8], "succeeded");
            // Nothing here fixes the order in which the channels of a run finish. The set ignores
            // order, and a repeated channel would leave it with fewer than 24 entries.
            channels.insert(row[7]);
        }
        EXPECT_EQ(channels.size(), 24u) << "each channel once in run " << run;
    }
}

}  // namespace
