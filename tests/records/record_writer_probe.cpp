// A writer process for the several-writers test (run-writers): writes ROUNDS rounds of
// 24 records into FOLDER, each row's reason "NAME-rR-cC", and waits for each round to
// be on the disk. Exit 0 when every round was, 1 otherwise, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "records/record_writer.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: record-writer-probe FOLDER NAME ROUNDS\n", stderr);
        return 2;
    }
    RecordWriterOptions options;
    options.folder = std::filesystem::u8path(argv[1]);
    options.retryInterval = std::chrono::milliseconds(50);
    options.report = [](const WriterReport& report) {
        if (report.kind == WriterReport::CannotWrite) {
            std::fprintf(stderr, "record-writer-probe: %s\n", report.error.c_str());
        }
    };
    const std::string name = argv[2];
    const int rounds = std::atoi(argv[3]);
    RecordWriter writer(options);
    const AttemptContext context{name, "COM24", 115200};
    int flushed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int channel = 0; channel < 24; ++channel) {
            JobResult result;
            result.channelIndex = channel;
            result.outcome = JobOutcome::Succeeded;
            result.step = JobStep::Status;
            result.reason = name + "-r" + std::to_string(round) + "-c" + std::to_string(channel);
            result.ended = std::chrono::system_clock::now();
            result.started = result.ended - std::chrono::milliseconds(1500);
            result.duration = std::chrono::milliseconds(1500);
            writer.Add(result, context);
        }
        if (writer.Flush(std::chrono::seconds(60))) {
            ++flushed;
        }
    }
    std::printf("%s: %d of %d rounds on the disk, %llu records written\n", name.c_str(), flushed,
                rounds, static_cast<unsigned long long>(writer.Counts().writtenRecords));
    return flushed == rounds ? 0 : 1;
}
