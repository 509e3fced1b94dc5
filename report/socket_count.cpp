/*
 * Keeps live insertion figures by joining two sources: one read of the records folder and the job
 * ends and replacements reported meanwhile. Set installs a fresh state, the reader runs through
 * BackgroundCount, and the merge function given to the constructor adds its result to what has
 * gathered since. JobEnded and Replaced alter the same state through Change, so either may come
 * before or after the merge.
 */
#include "report/socket_count.h"

#include <utility>

#include "report/socket_insertions.h"
#include "report/socket_summaries.h"

namespace {

// The console counts with two threads: it shares the computer with the burns.
constexpr int kCountingThreads = 2;

}  // namespace

ChannelSockets::FolderCount ChannelSockets::ReadFolder(const std::filesystem::path& folder,
                                                       const std::string& station,
                                                       const std::string& port) {
    SocketScope scope{station, port, {}};
    // Naming each channel, instead of leaving the list empty for all, lets the count skip old day
    // files once every channel has a replacement.
    for (int i = 0; i < kChannelCount; ++i) {
        scope.channels.push_back(ChannelNumber(i));
    }
    SocketInsertions counted =
        CountSocketInsertions(*PlatformReportFiles(), folder, scope,
                              SocketCountOptions{kCountingThreads, DefaultSocketSummaries(), {}});
    FolderCount result;
    result.unreadable = std::move(counted.unreadable);
    for (const auto& [socket, count] : counted.sockets) {
        // The range check guards the array index: channels are 1-based and the array 0-based, so
        // channel 3 goes to insertions[2].
        if (socket.station == station && socket.port == port && socket.channel >= 1 &&
            socket.channel <= kChannelCount) {
            result.insertions[static_cast<std::size_t>(socket.channel - 1)] = count.insertions;
        }
    }
    return result;
}

ChannelSockets::ChannelSockets(std::filesystem::path folder, std::string station,
                               std::function<void()> notify, Reader read)
    : folder(std::move(folder)),
      station(std::move(station)),
      read(std::move(read)),
      count(
          [this](const std::string& port) { return this->read(this->folder, this->station, port); },
          [](State& state, FolderCount&& counted) {
              // Adds instead of assigning, because jobs may have ended during the read: 2 such
              // jobs and 310 rows give 312. A channel marked replaced keeps its own figure, since
              // the rows read may belong to the old socket.
              for (std::size_t i = 0; i < state.figures.insertions.size(); ++i) {
                  if (!state.replaced[i]) {
                      state.figures.insertions[i] += counted.insertions[i];
                  }
              }
              state.figures.unreadable = std::move(counted.unreadable);
              state.figures.counting = false;
          },
          std::move(notify)) {}

ChannelSockets::~ChannelSockets() {
    Close();
}

void ChannelSockets::Set(const std::string& port) {
    // A new State also clears the replaced marks, which belong to the port set before.
    State fresh;
    fresh.figures.port = port;
    fresh.figures.counting = !port.empty();
    count.Set(port, std::move(fresh));
}

void ChannelSockets::JobEnded(const std::string& port, int channelIndex, JobOutcome outcome) {
    count.Change([&](State& state, const std::string& counted) {
        // The port is compared inside Change, against the port the state belongs to, so a late job
        // of an earlier port is not added to the new one.
        if (port.empty() || port != counted || channelIndex < 0 || channelIndex >= kChannelCount ||
            !IsInsertion(outcome)) {
            return false;
        }
        ++state.figures.insertions[static_cast<std::size_t>(channelIndex)];
        return true;
    });
}

void ChannelSockets::Replaced(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    count.Change([&](State& state, const std::string&) {
        const auto i = static_cast<std::size_t>(channelIndex);
        state.figures.insertions[i] = 0;
        // The mark stays until Set brings a new state; jobs that end after this count up from 0 as
        // usual.
        state.replaced[i] = true;
        return true;
    });
}

ChannelSockets::Figures ChannelSockets::Now() const {
    return count.Now().figures;
}

void ChannelSockets::Close() {
    count.Close();
}
