#include "report/socket_count.h"

#include <mutex>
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
    for (int i = 0; i < kChannelCount; ++i) {
        scope.channels.push_back(ChannelNumber(i));
    }
    SocketInsertions counted =
        CountSocketInsertions(*PlatformReportFiles(), folder, scope,
                              SocketCountOptions{kCountingThreads, DefaultSocketSummaries(), {}});
    FolderCount result;
    result.unreadable = std::move(counted.unreadable);
    for (const auto& [socket, count] : counted.sockets) {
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
      notify(std::move(notify)),
      read(std::move(read)) {}

ChannelSockets::~ChannelSockets() {
    Close();
}

void ChannelSockets::Set(const std::string& port) {
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    {
        std::lock_guard<SlimLock> hold(lock);
        if (closed || port == figures.port) {
            return;
        }
        figures = Figures{};
        figures.port = port;
        figures.counting = !port.empty();
        ++generation;
        requested = !port.empty();
        if (!requested || counterRunning) {
            return;  // a running counter takes the new port when its read ends
        }
        counterRunning = true;
    }
    if (counter.joinable()) {
        counter.join();  // it has left its loop already
    }
    counter = std::thread([this] { Run(); });
}

void ChannelSockets::Run() {
    for (;;) {
        std::string port;
        std::uint64_t readFor = 0;
        {
            std::lock_guard<SlimLock> hold(lock);
            if (!requested || closed) {
                counterRunning = false;
                return;
            }
            requested = false;
            port = figures.port;
            readFor = generation;
            replacedInRead.fill(false);
        }
        FolderCount counted = read(folder, station, port);
        {
            std::lock_guard<SlimLock> hold(lock);
            if (readFor != generation) {
                continue;  // the port changed meanwhile: its own read follows
            }
            for (std::size_t i = 0; i < figures.insertions.size(); ++i) {
                if (!replacedInRead[i]) {
                    figures.insertions[i] += counted.insertions[i];
                }
            }
            figures.unreadable = std::move(counted.unreadable);
            figures.counting = false;
        }
        if (notify) {
            notify();
        }
    }
}

void ChannelSockets::JobEnded(const std::string& port, int channelIndex, JobOutcome outcome) {
    {
        std::lock_guard<SlimLock> hold(lock);
        if (port.empty() || port != figures.port || channelIndex < 0 ||
            channelIndex >= kChannelCount || !IsInsertion(outcome)) {
            return;
        }
        ++figures.insertions[static_cast<std::size_t>(channelIndex)];
    }
    if (notify) {
        notify();
    }
}

void ChannelSockets::Replaced(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    {
        std::lock_guard<SlimLock> hold(lock);
        const auto i = static_cast<std::size_t>(channelIndex);
        figures.insertions[i] = 0;
        replacedInRead[i] = true;
    }
    if (notify) {
        notify();
    }
}

ChannelSockets::Figures ChannelSockets::Now() const {
    std::lock_guard<SlimLock> hold(lock);
    return figures;
}

void ChannelSockets::Close() {
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    {
        std::lock_guard<SlimLock> hold(lock);
        closed = true;
    }
    if (counter.joinable()) {
        counter.join();
    }
}
