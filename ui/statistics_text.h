// The texts the statistics window shows for its model's values: one function per kind
// of cell, so that the table, the header and the tests agree. An empty figure is an
// empty text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/statistics_model.h"

// The table's columns, in order (the header texts are IDS_STATS_COLUMN_CHANNEL + column,
// the socket's IDS_STATS_COLUMN_SOCKET).
enum StatisticsColumn {
    kColumnChannel,
    kColumnAttempts,
    kColumnSucceeded,
    kColumnFailed,
    kColumnYield,
    kColumnNotConnected,
    kColumnInterrupted,
    kColumnMedian,
    kColumnRun,
    kColumnLast,
    kColumnSocket,
    kStatisticsColumnCount
};
// The header text's string id of a column.
unsigned ColumnHeaderId(int column);

// A fraction 0..1 as a percentage with one decimal ("97.5"); empty for none.
std::wstring PercentText(const std::optional<double>& fraction);
// Milliseconds as seconds with two decimals ("1.25"); empty for none.
std::wstring SecondsText(const std::optional<double>& milliseconds);
// One decimal ("41.5"); empty for none.
std::wstring DecimalText(const std::optional<double>& value);
std::wstring CountText(const std::optional<long long>& value);

// The cells of one table row, by StatisticsColumn.
std::vector<std::wstring> RowCells(const StatisticsRow& row);
// The cells of one failure group: step, code, reason, count.
std::vector<std::wstring> FailureCells(const StatisticsFailure& failure);
// The two header lines.
std::wstring HeaderText(const StatisticsModel& model);
// The note under the table: reading, the error, the skipped rows (or empty).
std::wstring NoteText(const StatisticsModel& model);
