/*
 * Turns one snapshot of the day's figures into the model the statistics window draws. ModelOf
 * first builds a complete empty model, with a row for each console channel and a totals row, and
 * then overwrites it with the entry that matches the snapshot's station and port. Because the
 * empty model comes first, a station without records still gets a full table.
 */
#include "ui/statistics_fill.h"

#include <algorithm>

#include "channels/channel_table.h"

namespace {

// Copies just the counts. Yield, median, failure run and last outcome stay empty until ModelOf
// sets them.
StatisticsRow RowOf(int channel, const OutcomeCounts& counts) {
    StatisticsRow row;
    row.channel = channel;
    row.attempts = counts.attempts;
    row.succeeded = counts.succeeded;
    row.failed = counts.failed;
    row.notConnected = counts.notConnected;
    row.interrupted = counts.interrupted;
    return row;
}

}  // namespace

StatisticsModel ModelOf(const DayStatistics::Snapshot& snapshot) {
    StatisticsModel model;
    model.station = snapshot.station;
    model.port = snapshot.port;
    model.reading = snapshot.reading;
    model.error = snapshot.error;
    model.skippedRows = snapshot.figures.skippedRows;
    for (const std::string& unreadable : snapshot.figures.unreadable) {
        // The unreadable entries join the snapshot's own error in one text: error "a" with entries
        // "b" and "c" gives "a; b; c".
        model.error += (model.error.empty() ? "" : "; ") + unreadable;
    }
    // Channel n must land at index n - 1, because the loop over the station's figures replaces
    // rows by that index.
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        model.channels.push_back(RowOf(channel, OutcomeCounts{}));
        // A channel without attempts shows a run of 0, whereas the totals row keeps none and so
        // shows an empty cell.
        model.channels.back().currentFailureRun = 0;
    }
    model.totals = RowOf(0, OutcomeCounts{});

    const auto found = std::find_if(
        snapshot.figures.stations.begin(), snapshot.figures.stations.end(),
        [&](const StationFigures& station) {
            return station.station == snapshot.station && station.port == snapshot.port;
        });
    // No entry for this station and port: the zero rows are returned together with the error,
    // reading and skippedRows already set.
    if (found == snapshot.figures.stations.end()) {
        return model;
    }
    const StationFigures& station = *found;
    model.yield = station.yield;
    model.devicesPerHour = station.devicesPerHour;
    model.succeededLastHour = snapshot.succeededLastHour;
    model.attempts = station.counts.attempts;
    model.totals = RowOf(0, station.counts);
    model.totals.yield = station.yield;
    model.totals.medianBurnMs = station.medianBurnMs;
    for (const ChannelFigures& figures : station.channels) {
        StatisticsRow row = RowOf(figures.channel, figures.counts);
        row.yield = figures.yield;
        row.medianBurnMs = figures.medianBurnMs;
        row.currentFailureRun = figures.currentFailureRun;
        row.lastOutcome = figures.lastOutcome;
        row.weak = IsWeakChannel(figures, station);
        // Channel 3 replaces the row at index 2. A number outside 1 to kChannelCount, such as 0,
        // has no prepared row and is appended after them, which also keeps the index within the
        // vector.
        if (figures.channel >= 1 && figures.channel <= kChannelCount) {
            model.channels[static_cast<std::size_t>(figures.channel - 1)] = row;
        } else {
            model.channels.push_back(row);
        }
    }
    for (const FailureGroup& group : station.failures) {
        model.failures.push_back(
            StatisticsFailure{group.step, group.code, group.reason, group.count});
    }
    return model;
}
