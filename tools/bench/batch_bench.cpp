/*
 * Times the same set of channel burns done in different ways over one port and one host. Each run
 * resets the host's verdict counts, takes a start time, starts the jobs and waits for
 * kChannelCount verdicts or the bound. The runs share those counts, so workers are waited for
 * before the next reset.
 */
#include "tools/bench/batch_bench.h"

#include <chrono>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "channels/channel_table.h"
#include "records/record_writer.h"
#include "tools/bench/bench_host.h"

namespace {

using Clock = BenchHost::Clock;

BatchRun Finish(const BenchHost::Verdicts& verdicts, Clock::time_point start) {
    BatchRun run;
    run.succeeded = verdicts.succeeded;
    run.failed = verdicts.failed;
    run.errorLines = verdicts.errorLines;
    // Without a verdict, last was never set and the difference would mean nothing, so seconds
    // stays 0.
    if (verdicts.succeeded + verdicts.failed > 0) {
        run.seconds = std::chrono::duration<double>(verdicts.last - start).count();
    }
    return run;
}

}  // namespace

BatchFigures RunBatch(serial::Serial& port, std::uint32_t burnMs,
                      const std::string& recordsFolder) {
    // Generous: a sound run ends a few exchanges per channel after one burn.
    const std::chrono::milliseconds bound(2 * burnMs + 120000);
    BenchHost host(port);
    BatchFigures figures;

    host.ResetVerdicts();
    Clock::time_point start = Clock::now();
    RequestAllChannels(host);
    const BenchHost::Verdicts all = host.WaitForVerdicts(kChannelCount, bound);
    figures.allAtOnce = Finish(all, start);
    if (all.succeeded + all.failed < kChannelCount) {
        // Stuck: end the jobs before their next exchange; the host must outlive them.
        host.Workers().RequestStop();
        host.WaitForWorkers(bound);
        return figures;
    }
    host.WaitForWorkers(bound);

    host.ResetVerdicts();
    start = Clock::now();
    for (int index = 0; index < kChannelCount; ++index) {
        // RunChannelJob is given no channel, so the mark has to be set before it; the job runs on
        // this thread.
        host.MarkChannelPending(index);
        RunChannelJob(host);
    }
    figures.oneAtATime = Finish(host.WaitForVerdicts(kChannelCount, bound), start);
    if (recordsFolder.empty()) {
        return figures;
    }

    RecordWriterOptions options;
    // Going through u8string makes the path read the bytes as UTF-8, not in the system's narrow
    // encoding.
    options.folder =
        std::filesystem::path(std::u8string(recordsFolder.begin(), recordsFolder.end()));
    RecordWriter writer(std::move(options));
    host.SetRecords(&writer);
    host.ResetVerdicts();
    start = Clock::now();
    RequestAllChannels(host);
    figures.allWithRecords = Finish(host.WaitForVerdicts(kChannelCount, bound), start);
    host.WaitForWorkers(bound);
    writer.Flush(bound);
    // Measured from the same start as the run above, so it covers the burns as well as the flush.
    figures.recordsOnDiskSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.recordsWritten = writer.Counts().writtenRecords;
    // The host holds a plain pointer, and writer is destroyed before host on return.
    host.SetRecords(nullptr);
    return figures;
}
