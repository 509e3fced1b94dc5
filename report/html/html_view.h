// The HTML page of the yield figures: one self-contained page to send or print (its
// title, a header saying when and from what it was made, a warning of rows and files
// left out, the summary, yield per channel and station as a heat map, devices per hour
// through the days, the failure Pareto, the channel tables and the lots and operators
// tables).
// orvalen-report writes it for --html, and the console's statistics window saves the
// day's page with it, so both make the same bytes from the same figures. It computes no figure: it
// shows what YieldTally::Figures() gave.
#pragma once

#include <string>

#include "channels/language.h"
#include "report/socket_table.h"
#include "report/yield_figures.h"
#include "report/yield_tally.h"

struct ReportPeriod {
    std::string from;  // "YYYY-MM-DD"
    std::string to;
};

struct TextStyle {
    int top = 10;  // failure groups shown per station and in the totals
    Language language = Language::English;
    bool colour = false;  // escape sequences for a terminal (weak channels in orange)
};

// What the page says about itself: the selection that its title and the totals' row
// name; its header gives when it was made, what was read, the period and the filters.
struct PageContext {
    YieldScope selection;   // the filters given; empty lists: every row
    std::string generated;  // when the page was made, as local ISO text
    // The folders read (UTF-8), or the one database read when fromDatabase: its
    // connection text with the password masked.
    std::vector<std::string> sources{};
    bool fromDatabase = false;
};

// sockets: a table of the sockets after the channels, those near their life marked
// (none: no such table).
std::string ReportHtml(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style, const PageContext& context,
                       const SocketTable* sockets = nullptr);
