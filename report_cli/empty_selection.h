// What orvalen-report says when its selection holds no row: the selection, then what the
// folders or the database do hold (the first few stations, ports and days), so that a
// name in the wrong case, an unknown port or a wrong period shows at once.
#pragma once

#include <string>
#include <vector>

#include "report/yield_figures.h"
#include "report_cli/report_options.h"

// Names shown of each kind before "and N more".
constexpr std::size_t kEmptySelectionNamed = 5;

// The lines for stderr, without the program's name.
std::vector<std::string> EmptySelectionLines(const YieldFigures& figures,
                                             const ReportOptions& options);
