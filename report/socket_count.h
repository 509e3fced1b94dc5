// ChannelSockets: the console's running count of each channel's socket insertions for one
// station and port. The records folder is read once, on a thread of its own, when the
// port is set (CountSocketInsertions: every day file since each socket's last
// replacement, so the count is right after a restart); the jobs of that port that end in
// this console from then on are added as they end, and a replacement the console records
// starts its channel again from 0. A job that ends while the folder is being read may be
// counted twice (its row read and its end added): the count errs towards more
// insertions, so a socket is never used past its life because of it.
//
// Usage: Set(port) at start and when the port changes; JobEnded from the workers;
// Replaced after a replacement row was written; Now() for the figures; notify is called
// (from any thread) when they have changed. Close() (or the destructor) waits for a
// count that still runs.
//
// Threads: every call may come from any thread; the reading thread, the lock and its
// order are BackgroundCount's (report/background_count.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "channels/job_outcome.h"
#include "report/background_count.h"

class ChannelSockets {
  public:
    using Counts = std::array<std::uint64_t, kChannelCount>;  // by channel index
    // What a read of the folder gives: each channel's insertions since its socket's last
    // replacement, and the files that could not be read.
    struct FolderCount {
        Counts insertions{};
        std::vector<std::string> unreadable;
    };
    using Reader = std::function<FolderCount(const std::filesystem::path& folder,
                                             const std::string& station, const std::string& port)>;
    // CountSocketInsertions (report/socket_insertions.h): the one definition of an insertion.
    static FolderCount ReadFolder(const std::filesystem::path& folder, const std::string& station,
                                  const std::string& port);

    struct Figures {
        std::string port;       // "" while no port is set
        bool counting = false;  // the folder's rows are still being read
        Counts insertions{};
        std::vector<std::string> unreadable;
    };

    // folder: where the day files and sockets.csv are (the records folder's "records").
    ChannelSockets(std::filesystem::path folder, std::string station, std::function<void()> notify,
                   Reader read = ReadFolder);
    ~ChannelSockets();
    ChannelSockets(const ChannelSockets&) = delete;
    ChannelSockets& operator=(const ChannelSockets&) = delete;

    // Counts port afresh when it differs from the port set; "" sets none.
    void Set(const std::string& port);
    void JobEnded(const std::string& port, int channelIndex, JobOutcome outcome);
    // channelIndex's socket was replaced: its count starts again from 0, and a read still
    // running leaves it alone.
    void Replaced(int channelIndex);
    Figures Now() const;
    void Close();

  private:
    // The figures and the channels replaced since the port was set: a read that began
    // before a replacement leaves that channel alone.
    struct State {
        Figures figures;
        std::array<bool, kChannelCount> replaced{};
    };

    const std::filesystem::path folder;
    const std::string station;
    const Reader read;
    BackgroundCount<State, FolderCount> count;  // last: its reads use the fields above
};
