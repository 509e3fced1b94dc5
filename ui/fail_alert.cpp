/*
 * Keeps the runs of the previous call and compares the new ones with them, so only a crossing of
 * the threshold is reported.
 */
#include "ui/fail_alert.h"

void FailAlert::Start(const Runs& runs) {
    last = runs;
}

std::vector<int> FailAlert::Update(const Runs& runs) {
    std::vector<int> reached;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // With a threshold of 3, going from 2 to 5 reports once; 5 to 6 reports nothing.
        if (threshold > 0 && last[index] < threshold && runs[index] >= threshold) {
            reached.push_back(i);
        }
    }
    last = runs;
    return reached;
}

bool FailAlert::Marked(int channelIndex) const {
    return threshold > 0 && channelIndex >= 0 && channelIndex < kChannelCount &&
           last[static_cast<std::size_t>(channelIndex)] >= threshold;
}
