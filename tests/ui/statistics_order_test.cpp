// How the statistics table orders and marks its channel rows (ui/statistics_order.h): a
// table of rows per column clicked, and the marks at the edges of 90 % and of the life.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/statistics_order.h"
#include "ui/statistics_text.h"

namespace {

// The defaults leave insertions, life and weak unset, so a case spells out only the figures it
// turns on. An unset figure is std::nullopt, which the cases below treat differently from a count
// of 0.
StatisticsRow Row(int channel, std::optional<double> yield,
                  std::optional<std::uint64_t> insertions = std::nullopt,
                  std::optional<std::uint64_t> life = std::nullopt, bool weak = false) {
    StatisticsRow row;
    row.channel = channel;
    row.yield = yield;
    row.insertions = insertions;
    row.socketLife = life;
    row.weak = weak;
    return row;
}

// The channels in the order given, "3 1 2".
std::string Channels(const std::vector<StatisticsRow>& rows, int column) {
    std::string out;
    // RowOrder gives positions in rows, not channel numbers, so each is looked up again here:
    // position 2 of the yields below prints as 3.
    for (std::size_t i : RowOrder(rows, column)) {
        out += (out.empty() ? "" : " ") + std::to_string(rows[i].channel);
    }
    return out;
}

TEST(StatisticsOrder, TheRowsThatWantLookingAtFirstEmptyFiguresLastTiesByChannel) {
    // Lowest yield first: 0.5, then channels 1 and 4 tied at 0.9, then 1.0. Channel 2 has no yield
    // and comes after even the best one.
    const std::vector<StatisticsRow> yields = {Row(1, 0.9), Row(2, std::nullopt), Row(3, 0.5),
                                               Row(4, 0.9), Row(5, 1.0)};
    // Highest share first, the reverse of the yields: 120/100 is 1.2, 95/100 is 0.95, then
    // channels 1 and 5 tie at 0.1. Channel 3 has no count and ends the list.
    const std::vector<StatisticsRow> withLife = {Row(1, 1.0, 10, 100), Row(2, 1.0, 95, 100),
                                                 Row(3, 1.0), Row(4, 1.0, 120, 100),
                                                 Row(5, 1.0, 10, 100)};
    // Without a life the insertions alone; a socket with no count goes last.
    const std::vector<StatisticsRow> withoutLife = {Row(1, 1.0, 7), Row(2, 1.0, 3000), Row(3, 1.0),
                                                    Row(4, 1.0, 0)};
    const struct {
        const char* name;
        // A reference, so the vectors above must outlive the table of cases.
        const std::vector<StatisticsRow>& rows;
        int column;
        const char* expected;
    } cases[] = {
        {"by yield", yields, kColumnYield, "3 1 4 5 2"},
        {"by channel", yields, kColumnChannel, "1 2 3 4 5"},
        {"another column keeps the channels' order", yields, kColumnAttempts, "1 2 3 4 5"},
        {"by the share of the life used", withLife, kColumnSocket, "4 2 1 5 3"},
        {"by insertions without a life", withoutLife, kColumnSocket, "2 1 4 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Channels(c.rows, c.column), c.expected) << c.name;
    }
    EXPECT_TRUE(OrdersTable(kColumnChannel));
    EXPECT_TRUE(OrdersTable(kColumnYield));
    EXPECT_TRUE(OrdersTable(kColumnSocket));
    EXPECT_FALSE(OrdersTable(kColumnAttempts));
}

TEST(StatisticsOrder, MarksFromNinetyPercentAndAtTheLifeAndOfWeakYields) {
    // The socket mark compares insertions with the life: 89 of 100 gives none, 90 to 99 warn, 100
    // and beyond stop; with no life, even 5000 gives none. The yield mark follows the weak flag
    // rather than the figure, so 0.4 alone stays unmarked. Neither condition marks the other's
    // column.
    const struct {
        StatisticsRow row;
        int column;
        CellMark expected;
    } cases[] = {
        {Row(1, 1.0, 89, 100), kColumnSocket, CellMark::kNone},
        {Row(1, 1.0, 90, 100), kColumnSocket, CellMark::kWarn},
        {Row(1, 1.0, 99, 100), kColumnSocket, CellMark::kWarn},
        {Row(1, 1.0, 100, 100), kColumnSocket, CellMark::kStop},
        {Row(1, 1.0, 150, 100), kColumnSocket, CellMark::kStop},
        {Row(1, 1.0, 100, 100), kColumnYield, CellMark::kNone},
        {Row(1, 1.0, 5000), kColumnSocket, CellMark::kNone},
        {Row(1, 1.0), kColumnSocket, CellMark::kNone},
        {Row(1, 0.4, std::nullopt, std::nullopt, true), kColumnYield, CellMark::kWarn},
        {Row(1, 0.4, std::nullopt, std::nullopt, true), kColumnSocket, CellMark::kNone},
        {Row(1, 0.4, std::nullopt, std::nullopt, false), kColumnYield, CellMark::kNone},
    };
    // The cases carry no names, so a failure reports the index, counted from 0: case 3 is 100 of
    // 100.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(CellMarkOf(cases[i].row, cases[i].column), cases[i].expected) << "case " << i;
    }
}

}  // namespace
