// The statistics window's model from the report library's figures: the station's
// entry (this station and port) copied into rows, one per channel of the console (and
// any other channel the records name), with the library's weak-channel rule. Nothing
// is computed here: a figure the library leaves empty stays empty.
#pragma once

#include "ui/day_statistics.h"
#include "ui/statistics_model.h"

StatisticsModel ModelOf(const DayStatistics::Snapshot& snapshot);
