// The runner's own small parsers and formats, in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "runner/channel_list.h"
#include "runner/local_time.h"

namespace {

TEST(ChannelList, ParsesNumbersRangesAndListsToIndices) {
    std::vector<int> all;
    for (int i = 0; i < 24; ++i) {
        all.push_back(i);
    }
    const struct {
        const char* text;
        std::optional<std::vector<int>> indices;
    } cases[] = {
        {"1", std::vector<int>{0}},
        {"24", std::vector<int>{23}},
        {"1-24", all},
        {"1,3,7-9", std::vector<int>{0, 2, 6, 7, 8}},
        {"9-7", std::nullopt},
        {"3,1,3,2-3", std::vector<int>{0, 1, 2}},
        {"5-5", std::vector<int>{4}},
        {"0", std::nullopt},
        {"25", std::nullopt},
        {"1-25", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1,,2", std::nullopt},
        {"-3", std::nullopt},
        {"3-", std::nullopt},
        {"1-2-3", std::nullopt},
        {"a", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"01", std::vector<int>{0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseChannelList(c.text), c.indices) << "'" << c.text << "'";
    }
}

// A time zone for the test's process, restored afterwards.
class TimeZone {
  public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            previous = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (previous) {
            ::setenv("TZ", previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> previous;
};

// POSIX TZ strings, so that no zone database is needed; offsets east and west, a half
// hour, and moments whose local date differs from the UTC date, across a new year.
TEST(IsoLocalTime, WritesLocalTimeMillisecondsAndOffset) {
    using namespace std::chrono;
    // 2026-12-31T23:30:00.045Z
    const system_clock::time_point newYearsEve =
        system_clock::from_time_t(1798759800) + milliseconds(45);
    const struct {
        const char* zone;
        system_clock::time_point time;
        const char* text;
    } cases[] = {
        {"UTC0", newYearsEve, "2026-12-31T23:30:00.045+00:00"},
        {"CST-8", newYearsEve, "2027-01-01T07:30:00.045+08:00"},
        {"NST+3:30", newYearsEve, "2026-12-31T20:00:00.045-03:30"},
        {"IST-5:30", newYearsEve, "2027-01-01T05:00:00.045+05:30"},
        {"HST+10", newYearsEve + hours(12), "2027-01-01T01:30:00.045-10:00"},
        {"CST-8", system_clock::from_time_t(0) + milliseconds(999),
         "1970-01-01T08:00:00.999+08:00"},
    };
    for (const auto& c : cases) {
        const TimeZone zone(c.zone);
        EXPECT_EQ(IsoLocalTime(c.time), c.text) << c.zone;
    }
}

}  // namespace
