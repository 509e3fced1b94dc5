/*
 * Groups record rows by lot or by operator and turns each group into figures. Add and Merge both
 * find their group through GroupOf, which keeps groups, the name index and a one-entry cache in
 * step. Figures then reads the groups without changing them, so it can be called between
 * additions.
 */
#include "report/job_tally.h"

#include <algorithm>
#include <cstdio>

namespace {

// A time as the record writes it: "2026-12-17T09:15:02.123+08:00".
std::string TimeText(const RecordTime& time) {
    // The sign is printed separately, so the parts must come from the absolute value: -210 minutes
    // gives "-03:30", and -30 gives "-00:30", whose sign a division by 60 alone would lose.
    const int offset = time.utcOffsetMinutes < 0 ? -time.utcOffsetMinutes : time.utcOffsetMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                  time.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

// Keeps the names distinct and in order of first sight; Figures sorts its own copies.
void AddName(std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.emplace_back(name);
    }
}

}  // namespace

// Returns the position of the name's group, creating the group if needed. Positions stay valid
// because groups are only ever appended here. Runs of rows with the same name are answered from
// lastName and lastIndex, which must change together.
int JobTally::GroupOf(std::string_view name) {
    if (lastIndex >= 0 && name == lastName) {
        return lastIndex;
    }
    lastName.assign(name);
    const auto found = index.find(lastName);
    if (found != index.end()) {
        lastIndex = found->second;
        return lastIndex;
    }
    lastIndex = static_cast<int>(groups.size());
    index.emplace(lastName, lastIndex);
    groups.emplace_back().name = lastName;
    return lastIndex;
}

void JobTally::Add(const RecordRow& row) {
    const std::string_view name = by == By::Lot ? row.lot : row.operatorName;
    // Rows without a lot or operator are left out, so the groups' counts may sum to less than the
    // number of rows added.
    if (name.empty()) {
        return;
    }
    // GroupOf may append to groups, so the reference is taken only after it has returned.
    Group& group = groups[static_cast<std::size_t>(GroupOf(name))];
    ++group.outcomes[static_cast<std::size_t>(row.outcome)];
    // Comparing with the last name only saves a search; AddName is what prevents duplicates.
    // Products A, B, A are kept as A, B.
    if (group.products.empty() || group.products.back() != row.product) {
        AddName(group.products, row.product);
    }
    if (group.stations.empty() || group.stations.back() != row.station) {
        AddName(group.stations, row.station);
    }
    // Rows may come in any order, so both ends are compared by UTC. Until any is set, first and
    // last hold no real time, which is why it is set only after both tests.
    if (!group.any || row.ended.utcMs < group.first.utcMs) {
        group.first = row.ended;
    }
    if (!group.any || row.ended.utcMs > group.last.utcMs) {
        group.last = row.ended;
    }
    group.any = true;
    // Marks the local hour as worked, whatever the outcome. The 1 is just a marker, as Figures
    // uses only the number of hours; lastHour spares a lookup for rows in the same hour.
    if (const long long hour = row.ended.LocalHour(); hour != group.lastHour) {
        group.hours[hour] = 1;
        group.lastHour = hour;
    }
}

// Counts are summed, while names and hours are united: hours {9, 10} and {10, 11} make three, not
// four. Merging the same tally twice would double its counts.
void JobTally::Merge(JobTally&& other) {
    for (Group& theirs : other.groups) {
        Group& ours = groups[static_cast<std::size_t>(GroupOf(theirs.name))];
        for (std::size_t i = 0; i < ours.outcomes.size(); ++i) {
            ours.outcomes[i] += theirs.outcomes[i];
        }
        for (const std::string& product : theirs.products) {
            AddName(ours.products, product);
        }
        for (const std::string& station : theirs.stations) {
            AddName(ours.stations, station);
        }
        if (theirs.any) {
            if (!ours.any || theirs.first.utcMs < ours.first.utcMs) {
                ours.first = theirs.first;
            }
            if (!ours.any || theirs.last.utcMs > ours.last.utcMs) {
                ours.last = theirs.last;
            }
            ours.any = true;
        }
        theirs.hours.ForEach([&](long long hour, char) { ours.hours[hour] = 1; });
    }
}

std::vector<JobGroupFigures> JobTally::Figures() const {
    std::vector<JobGroupFigures> figures;
    for (const Group& group : groups) {
        JobGroupFigures one;
        one.name = group.name;
        one.products = group.products;
        std::sort(one.products.begin(), one.products.end());
        one.stations = group.stations;
        std::sort(one.stations.begin(), one.stations.end());
        one.firstEnded = TimeText(group.first);
        one.lastEnded = TimeText(group.last);
        AddOutcomes(one.counts, group.outcomes);
        one.yield = one.counts.YieldFraction();
        // The rate is per hour with at least one row, so idle hours don't lower it but hours with
        // only failures do: 6 successes over 3 such hours give 2.0. The test avoids dividing by
        // zero.
        if (group.hours.size() > 0) {
            one.devicesPerHour =
                static_cast<double>(one.counts.succeeded) / static_cast<double>(group.hours.size());
        }
        figures.push_back(std::move(one));
    }
    // Names are unique, so the order is fixed whatever order rows came in. It compares text, not
    // numbers: "L10" comes before "L2".
    std::sort(figures.begin(), figures.end(),
              [](const JobGroupFigures& a, const JobGroupFigures& b) { return a.name < b.name; });
    return figures;
}
