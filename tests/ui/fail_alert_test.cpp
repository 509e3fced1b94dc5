// The socket-health alert's bookkeeping: one alert when a channel's run of failures
// reaches the threshold, none again for the same run, a mark until the next success,
// and runs read at start-up marked without an alert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fail_alert.h"

namespace {

FailAlert::Runs RunsOf(std::initializer_list<std::pair<int, long long>> channels) {
    FailAlert::Runs runs{};
    for (const auto& [index, run] : channels) {
        runs[static_cast<std::size_t>(index)] = run;
    }
    return runs;
}

TEST(FailAlert, AlertsOncePerRunAndMarksUntilTheNextSuccess) {
    const struct {
        const char* name;
        int threshold;
        FailAlert::Runs start;                 // the day's file at start-up
        std::vector<FailAlert::Runs> updates;  // then live, one after another
        std::vector<std::vector<int>> alerts;  // per update
        std::vector<int> markedAtEnd;
    } cases[] = {
        {"third failure alerts, the fourth does not",
         3,
         {},
         {RunsOf({{6, 1}}), RunsOf({{6, 2}}), RunsOf({{6, 3}}), RunsOf({{6, 4}})},
         {{}, {}, {6}, {}},
         {6}},
        {"a success ends the mark and a new run alerts again",
         3,
         {},
         {RunsOf({{6, 3}}), RunsOf({{6, 0}}), RunsOf({{6, 3}})},
         {{6}, {}, {6}},
         {6}},
        {"a run alerted before the restart stays marked and silent",
         3,
         RunsOf({{6, 3}, {8, 2}}),
         {RunsOf({{6, 4}, {8, 3}})},
         {{8}},
         {6, 8}},
        {"a success after the restart clears the mark",
         3,
         RunsOf({{6, 5}}),
         {RunsOf({{6, 0}})},
         {{}},
         {}},
        {"two channels reach it at once",
         2,
         {},
         {RunsOf({{0, 2}, {23, 2}, {5, 1}})},
         {{0, 23}},
         {0, 23}},
        {"threshold 0 is off", 0, RunsOf({{3, 9}}), {RunsOf({{3, 10}, {4, 1}})}, {{}}, {}},
        {"threshold 1 alerts on the first failure", 1, {}, {RunsOf({{2, 1}})}, {{2}}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailAlert alert(c.threshold);
        alert.Start(c.start);
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            EXPECT_EQ(alert.Update(c.updates[i]), c.alerts[i]) << "update " << i;
        }
        std::vector<int> marked;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (alert.Marked(channel)) {
                marked.push_back(channel);
            }
        }
        EXPECT_EQ(marked, c.markedAtEnd);
        EXPECT_FALSE(alert.Marked(-1));
        EXPECT_FALSE(alert.Marked(kChannelCount));
    }
}

}  // namespace
