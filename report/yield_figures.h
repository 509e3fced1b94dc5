// The figures of a station (one station name and port), its channels and of all
// selected rows, as YieldTally::Figures() makes them: the one definition that the
// console's statistics, orvalen-report's text, JSON, CSV and HTML show.
//
//   attempts          every row
//   succeeded         outcome succeeded
//   failed            rows counted in yield that did not succeed (failed, refused,
//                     no_answer)
//   not_connected,    counted apart: not device results, left out of yield
//   interrupted
//   yield             succeeded / (attempts - not_connected - interrupted); empty when
//                     that is 0
//   devices_per_hour  succeeded / distinct local clock hours in which an attempt ended;
//                     empty without attempts
//   median_burn_ms    median duration_ms of succeeded rows (an even count: the mean of
//                     the two middle values); empty without successes
//   failure runs      per channel, in order of `ended`, over rows counted in yield
//   failures          rows counted in yield that did not succeed, by step, code, status,
//                     reason
//   hours             attempts and successes per local clock hour, as written
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/job_outcome.h"

struct OutcomeCounts {
    long long attempts = 0;
    long long succeeded = 0;
    long long failed = 0;
    long long notConnected = 0;
    long long interrupted = 0;

    long long CountedInYield() const { return attempts - notConnected - interrupted; }
    std::optional<double> YieldFraction() const;
    void Add(const OutcomeCounts& other);
};

struct ChannelFigures {
    int channel = 1;
    OutcomeCounts counts;
    std::optional<double> yield;
    std::optional<double> medianBurnMs;
    long long longestFailureRun = 0;
    long long currentFailureRun = 0;
    // The outcome of the attempt that ended last (by `ended`).
    std::optional<JobOutcome> lastOutcome;
};

struct FailureGroup {
    JobStep step = JobStep::LinkCheck;
    std::optional<int> code;
    std::string reason;
    long long count = 0;
    // The record's status: the controller's status value of a failed burn (2, 3...),
    // none for a failure before the status polls.
    std::optional<int> status = std::nullopt;
};

// The order of failure groups: most frequent first, then by step, code (none first),
// status (none first) and reason.
bool FailureGroupBefore(const FailureGroup& a, const FailureGroup& b);

struct HourFigures {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    long long attempts = 0;
    long long succeeded = 0;

    // "2026-12-17T09"
    std::string Key() const;
};

struct StationFigures {
    std::string station;
    std::string port;
    OutcomeCounts counts;
    std::optional<double> yield;
    std::optional<double> devicesPerHour;
    std::optional<double> medianBurnMs;
    std::vector<ChannelFigures> channels;  // by channel number; totals have none
    std::vector<FailureGroup> failures;    // most frequent first
    std::vector<HourFigures> hours;        // in order of time
};

struct SkippedRow {
    std::string file;
    std::uint64_t line = 0;
    std::string why;
};

// The figures of the rows of one lot, or of one operator.
struct JobGroupFigures {
    std::string name;                   // the lot, or the operator
    std::vector<std::string> products;  // ascending
    std::vector<std::string> stations;  // ascending
    std::string firstEnded;             // as the record writes times
    std::string lastEnded;
    OutcomeCounts counts;
    std::optional<double> yield;
    std::optional<double> devicesPerHour;  // succeeded over the local hours with attempts
};

struct YieldFigures {
    std::vector<StationFigures> stations;    // by station name, then port
    std::vector<JobGroupFigures> lots;       // by lot; rows without a lot left out
    std::vector<JobGroupFigures> operators;  // by operator; rows without one left out
    StationFigures totals;                   // the same formulas over all selected rows
    long long skippedRows = 0;
    std::vector<SkippedRow> firstSkipped;  // the first few, in order of the files
    std::vector<std::string> unreadable;   // files that could not be read, with why
    // What was read, selected or not, so that an empty selection can say what exists:
    // every station and port met in the rows of the period's day files (by station, then
    // port), and every day that has a day file, whatever the period (ascending).
    std::vector<std::pair<std::string, std::string>> stationsMet;
    std::vector<std::string> daysMet;

    bool Empty() const { return totals.counts.attempts == 0; }
};

// Adds counts by outcome (indexed by JobOutcome) to counts.
void AddOutcomes(OutcomeCounts& counts, const std::array<long long, kJobOutcomeCount>& outcomes);

// A channel well below its station: at least 5 attempts counted in yield and a yield
// more than 15 points under the station's yield (its mean over all its attempts).
bool IsWeakChannel(const ChannelFigures& channel, const StationFigures& station);

// The station's yield and devices per hour (succeeded over the hours with attempts) from
// its counts; the report from the files and the one from the database both use it.
void SetStationRates(StationFigures& figures, std::size_t hoursWithAttempts);
constexpr long long kWeakChannelMinAttempts = 5;
constexpr double kWeakChannelMargin = 0.15;
