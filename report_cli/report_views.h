// The views of YieldFigures that orvalen-report prints: text for a person (a table for
// the terminal, plain when not one), JSON and CSV for machines (docs/report-json.md),
// and one self-contained HTML page (report/html, shared with the console). None
// computes a figure: each shows what YieldTally::Figures() gave.
#pragma once

#include <string>

#include "report/html/html_view.h"
#include "report/socket_table.h"
#include "report/yield_figures.h"

// selection: the filters given, which the title and the totals' heading name.
std::string ReportText(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style, const YieldScope& selection);
// sockets: the document's "sockets" (none: no such key).
std::string ReportJson(const YieldFigures& figures, const ReportPeriod& period,
                       const SocketTable* sockets = nullptr);
// The channels, lots and operators tables, one after the other with an empty row between:
// byte-order mark, CRLF, fields quoted by the record's rule.
std::string ReportCsv(const YieldFigures& figures);

// A figure as the shortest text that reads back as the same number ("0.75", "1500").
std::string NumberText(double value);
