// The views of YieldFigures that orvalen-report prints: text for a person (a table for
// the terminal, plain when not one), JSON and CSV for machines (docs/report-json.md),
// and one self-contained HTML page. None computes a figure: each shows what
// YieldTally::Figures() gave.
#pragma once

#include <string>

#include "channels/language.h"
#include "report/yield_figures.h"

struct ReportPeriod {
    std::string from;  // "YYYY-MM-DD"
    std::string to;
};

struct TextStyle {
    int top = 10;  // failure groups shown per station and in the totals
    Language language = Language::English;
    bool colour = false;  // escape sequences for a terminal (weak channels in orange)
};

std::string ReportText(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style);
std::string ReportJson(const YieldFigures& figures, const ReportPeriod& period);
// The per-channel table: byte-order mark, CRLF, fields quoted by the record's rule.
std::string ReportCsv(const YieldFigures& figures);
// generated: when the page was made, as local ISO text.
std::string ReportHtml(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style, const std::string& generated);

// A figure as the shortest text that reads back as the same number ("0.75", "1500").
std::string NumberText(double value);
