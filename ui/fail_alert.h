// FailAlert: the socket-health alert. A channel whose current run of failures (attempts
// counted in yield that did not succeed, in a row, as the report library counts them)
// reaches the threshold gets one alert for that run and a mark until its next success.
// The runs read from the day's file at start-up only set the marks: a run alerted
// before a restart is not alerted again, and keeps its mark.
//
// Usage: Start(runs) once the day's figures are read, Update(runs) after each change;
// both take every channel's current run. A threshold of 0 turns the alert off.
// User-interface thread only.
#pragma once

#include <array>
#include <vector>

#include "channels/channel_table.h"

class FailAlert {
  public:
    using Runs = std::array<long long, kChannelCount>;
    static constexpr int kDefaultThreshold = 3;

    explicit FailAlert(int threshold = kDefaultThreshold) : threshold(threshold) {}

    int Threshold() const { return threshold; }
    // The runs as the day's file has them: marks only.
    void Start(const Runs& runs);
    // The channel indexes whose run has reached the threshold since the last call.
    std::vector<int> Update(const Runs& runs);
    bool Marked(int channelIndex) const;

  private:
    int threshold;
    Runs last{};
};
