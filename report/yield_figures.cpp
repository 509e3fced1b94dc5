/*
 * Holds the formulas shared by the yield reports: outcome counts, yield, hourly rate, the order of
 * failure groups and the test for a weak channel. AddOutcomes fills the counts, and YieldFraction
 * and SetStationRates derive the rates from them, so the counts must be complete first.
 */
#include "report/yield_figures.h"

#include <cstdio>

std::optional<double> OutcomeCounts::YieldFraction() const {
    const long long counted = CountedInYield();
    // With 10 attempts, 1 not connected, 1 interrupted and 6 succeeded, the yield is 6 / 8 = 0.75.
    if (counted <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(succeeded) / static_cast<double>(counted);
}

void OutcomeCounts::Add(const OutcomeCounts& other) {
    attempts += other.attempts;
    succeeded += other.succeeded;
    failed += other.failed;
    notConnected += other.notConnected;
    interrupted += other.interrupted;
}

bool FailureGroupBefore(const FailureGroup& a, const FailureGroup& b) {
    if (a.count != b.count) {
        return a.count > b.count;
    }
    if (a.step != b.step) {
        return a.step < b.step;
    }
    if (a.code != b.code) {
        return a.code < b.code;
    }
    if (a.status != b.status) {
        return a.status < b.status;
    }
    return a.reason < b.reason;
}

std::string HourFigures::Key() const {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d", year, month, day, hour);
    return text;
}

bool IsWeakChannel(const ChannelFigures& channel, const StationFigures& station) {
    if (channel.counts.CountedInYield() < kWeakChannelMinAttempts || !channel.yield ||
        !station.yield) {
        return false;
    }
    // The margin in whole points, with room for the rounding of the fractions.
    return (*station.yield - *channel.yield) > kWeakChannelMargin + 1e-9;
}

void SetStationRates(StationFigures& figures, std::size_t hoursWithAttempts) {
    figures.yield = figures.counts.YieldFraction();
    // Without hours devicesPerHour keeps its former value, empty in fresh figures. 30 successes in
    // 4 hours give 7.5.
    if (hoursWithAttempts > 0) {
        figures.devicesPerHour =
            static_cast<double>(figures.counts.succeeded) / static_cast<double>(hoursWithAttempts);
    }
}

void AddOutcomes(OutcomeCounts& counts, const std::array<long long, kJobOutcomeCount>& outcomes) {
    for (int i = 0; i < kJobOutcomeCount; ++i) {
        const long long n = outcomes[i];
        counts.attempts += n;
        switch (static_cast<JobOutcome>(i)) {
            case JobOutcome::Succeeded:
                counts.succeeded += n;
                break;
            case JobOutcome::NotConnected:
                counts.notConnected += n;
                break;
            case JobOutcome::Interrupted:
                counts.interrupted += n;
                break;
            // Each outcome not named above lands here, a newly added one too, which keeps
            // succeeded + failed equal to CountedInYield().
            default:
                counts.failed += n;
                break;
        }
    }
}
