// How the statistics window's table orders and marks its channel rows: by channel, or by
// the yield or the socket's insertions when the operator clicks that column's header,
// the rows that most want looking at first; the yield of a weak channel and a socket
// from 90 % of its life marked as the chart marks weak channels (orange), a socket at
// its life as blocked (red). Pure functions of the model, so that the window and the
// tests agree.
#pragma once

#include <cstddef>
#include <vector>

#include "ui/statistics_model.h"

// Whether clicking the column's header orders the table by it.
bool OrdersTable(int column);

// The rows' indexes in the order shown. By kColumnYield: the lowest yield first; by
// kColumnSocket: the highest share of the life used first (the most insertions where no
// life is set); rows without the figure after those with it; ties, and any other column,
// by channel.
std::vector<std::size_t> RowOrder(const std::vector<StatisticsRow>& rows, int column);

enum class CellMark { kNone, kWarn, kStop };
CellMark CellMarkOf(const StatisticsRow& row, int column);
