/*
 * Decides the order and the marking of the table's rows without changing the rows themselves.
 * RowOrder sorts indexes by the figure SortKey gives for the chosen column and falls back to the
 * channel number, while CellMarkOf looks at one cell at a time.
 */
#include "ui/statistics_order.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "report/socket_insertions.h"
#include "ui/statistics_text.h"

namespace {

// The figure a row is ordered by, smaller first; none: the row goes after the others.
std::optional<double> SortKey(const StatisticsRow& row, int column) {
    if (column == kColumnYield) {
        return row.yield;
    }
    // Negated so that the most used socket sorts first: 9,500 insertions of a life of 10,000 give
    // -0.95, which comes before -0.5 for 5,000. Without a life the key is the plain negated count.
    if (column == kColumnSocket && row.insertions) {
        const double used = static_cast<double>(*row.insertions);
        return row.socketLife ? -used / static_cast<double>(*row.socketLife) : -used;
    }
    return std::nullopt;
}

}  // namespace

bool OrdersTable(int column) {
    return column == kColumnChannel || column == kColumnYield || column == kColumnSocket;
}

// Yields of 0.97, none and 0.90 for channels 1, 2 and 3 give the indexes 2, 0, 1.
std::vector<std::size_t> RowOrder(const std::vector<StatisticsRow>& rows, int column) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::optional<double> keyA = SortKey(rows[a], column);
        const std::optional<double> keyB = SortKey(rows[b], column);
        // Settled before the values are compared, since the next test dereferences both keys on
        // the strength of keyA alone.
        if (keyA.has_value() != keyB.has_value()) {
            return keyA.has_value();
        }
        if (keyA && *keyA != *keyB) {
            return *keyA < *keyB;
        }
        // Reached on equal keys and when neither row has one, which is how every other column ends
        // up in channel order.
        return rows[a].channel < rows[b].channel;
    });
    return order;
}

CellMark CellMarkOf(const StatisticsRow& row, int column) {
    if (column == kColumnYield && row.weak) {
        return CellMark::kWarn;
    }
    if (column == kColumnSocket && row.insertions && row.socketLife) {
        // Tested before the near-life rule, so that kStop wins if both hold.
        if (AtSocketLife(*row.insertions, *row.socketLife)) {
            return CellMark::kStop;
        }
        if (NearSocketLife(*row.insertions, *row.socketLife)) {
            return CellMark::kWarn;
        }
    }
    return CellMark::kNone;
}
