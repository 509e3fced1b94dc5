// The value counts behind the medians: every count exact (near and beyond a counter's
// 32 bits, across pages, after a merge), values back in ascending order, and memory
// that follows the distinct values seen, not the rows.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "report/value_counts.h"

namespace {

using Counts = std::map<long long, long long>;

Counts Seen(const ValueCounts& counts) {
    Counts seen;
    long long previous = 0;
    bool first = true;
    counts.ForEach([&](long long value, long long count) {
        EXPECT_TRUE(first || value > previous) << value << " after " << previous;
        first = false;
        previous = value;
        seen[value] += count;
    });
    return seen;
}

long long TotalOf(const Counts& counts) {
    long long total = 0;
    for (const auto& [value, count] : counts) {
        total += count;
    }
    return total;
}

constexpr long long kFull = ValueCounts::kFull;

TEST(ValueCountsTest, EveryCountExactAndInOrderMergedOrNot) {
    const struct {
        const char* name;
        std::vector<std::pair<long long, long long>> first;   // (value, count) added in order
        std::vector<std::pair<long long, long long>> second;  // into another, merged in
    } cases[] = {
        {"page edges, negative values, far apart",
         {{63, 1}, {64, 1}, {-1, 2}, {0, 1}, {-64, 1}, {-65, 1}, {1LL << 40, 1}},
         {{-(1LL << 40), 3}, {63, 4}, {12000, 1}}},
        {"a counter filled up by ones and by one large count",
         {{7, kFull - 1}, {7, 1}, {7, 1}, {8, 3 * kFull + 5}},
         {{7, kFull}, {8, 1}}},
        {"two near-full counters merged",
         {{100, kFull - 2}, {101, kFull}},
         {{100, 5}, {101, kFull}, {102, kFull - 1}}},
        {"no counts, and counts of zero", {{5, 0}}, {}},
    };
    for (const auto& c : cases) {
        ValueCounts first;
        ValueCounts second;
        Counts expectedFirst;
        Counts expectedBoth;
        for (const auto& [value, count] : c.first) {
            first.Add(value, count);
            if (count > 0) {
                expectedFirst[value] += count;
                expectedBoth[value] += count;
            }
        }
        for (const auto& [value, count] : c.second) {
            second.Add(value, count);
            expectedBoth[value] += count;
        }
        EXPECT_EQ(Seen(first), expectedFirst) << c.name;
        EXPECT_EQ(first.Total(), TotalOf(expectedFirst)) << c.name;
        first.AddAll(second);
        EXPECT_EQ(Seen(first), expectedBoth) << c.name << " (merged)";
        EXPECT_EQ(first.Total(), TotalOf(expectedBoth)) << c.name << " (merged)";
        // Adding after a merge goes to the same counters.
        first.Add(63);
        ++expectedBoth[63];
        EXPECT_EQ(Seen(first), expectedBoth) << c.name << " (added after the merge)";
    }
}

TEST(ValueCountsTest, MovedCountsGoAlongAndTheEmptiedOnesCountAfresh) {
    ValueCounts from;
    from.Add(12000, 3);
    ValueCounts to = std::move(from);
    from.Add(12001);  // the page last used went with the move
    EXPECT_EQ(Seen(from), (Counts{{12001, 1}}));
    EXPECT_EQ(from.Total(), 1);
    to.Add(12000);
    EXPECT_EQ(Seen(to), (Counts{{12000, 4}}));
    from = std::move(to);
    EXPECT_EQ(Seen(from), (Counts{{12000, 4}}));
    EXPECT_EQ(Seen(to), Counts{});
}

TEST(ValueCountsTest, MemoryFollowsTheDistinctValuesNotTheRows) {
    // Burn times of one channel: every millisecond of 12000 +- 800.
    ValueCounts band;
    for (long long value = 11200; value <= 12800; ++value) {
        band.Add(value);
    }
    const std::size_t bandBytes = band.CapacityBytes();
    EXPECT_LE(bandBytes, 1601u * 8) << "about 4 bytes of counter per value, and the index";
    for (int pass = 0; pass < 200; ++pass) {
        for (long long value = 11200; value <= 12800; value += 7) {
            band.Add(value);
        }
    }
    EXPECT_EQ(band.CapacityBytes(), bandBytes) << "more rows of the same values cost nothing";

    // Values far apart: a page each, no span of counters between them.
    ValueCounts sparse;
    for (long long i = 0; i < 100; ++i) {
        sparse.Add(i * 60000 + 5);
        sparse.Add(i * 60000 + 9);
    }
    EXPECT_EQ(sparse.Pages(), 100u);
    EXPECT_LE(sparse.CapacityBytes(), 100u * 512) << "a few hundred bytes per distinct value";

    // A count beyond 32 bits costs an entry beside the pages, not more pages.
    ValueCounts big;
    big.Add(3, 5 * kFull);
    EXPECT_EQ(big.Pages(), 1u);
    EXPECT_LE(big.CapacityBytes(), 1024u);
    EXPECT_EQ(Seen(big), (Counts{{3, 5 * kFull}}));
}

}  // namespace
