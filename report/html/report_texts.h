// The words of the report that a person reads (the terminal table and the HTML page),
// one table per language. JSON and CSV use the fixed keys of docs/report-json.md.
#pragma once

#include <string>

#include "channels/language.h"
#include "report/yield_tally.h"

struct ReportTexts {
    const char* title;        // "Line yield": the whole line, nothing selected
    const char* titleOfPart;  // "Yield", before the selection's words
    const char* days;         // "Days"
    const char* station;
    const char* port;
    const char* noPort;  // shown for the port of rows without a connection
    const char* channel;
    const char* attempts;
    const char* succeeded;
    const char* failed;
    const char* notConnected;
    const char* interrupted;
    const char* yield;
    const char* devicesPerHour;
    const char* medianBurn;  // "Median burn (s)"
    const char* longestRun;
    const char* currentRun;
    const char* weak;        // the mark of a weak channel
    const char* weakLegend;  // what the mark means
    const char* failures;    // heading of the Pareto
    const char* step;
    const char* code;
    const char* reason;
    const char* count;
    const char* totals;
    const char* allStations;
    const char* noRows;       // the selection has no rows
    const char* skippedRows;  // "rows skipped (did not parse)"
    const char* heatMap;      // heading: yield per channel and station
    const char* throughput;   // heading: devices per hour through the days
    const char* hour;
    const char* madeBy;  // page footer, before the time it was made
    // The sockets (orvalen-report --sockets)
    const char* sockets;     // heading
    const char* insertions;  // since the last replacement
    const char* replaced;    // the last replacement's time
    const char* life;        // the rated insertions
    const char* nearLife;    // the mark of a socket at 90 % of its life or more
    const char* nearLifeLegend;
    // The lots and operators tables
    const char* lot;
    const char* operatorWord;
    const char* products;
    const char* stations;
    const char* firstEnded;
    const char* lastEnded;
    const char* lotsHeading;       // the page's heading of the lots table
    const char* operatorsHeading;  // and of the operators table
    const char* product;
    // The page's header
    const char* made;          // when the page was made
    const char* foldersRead;   // the folders read
    const char* databaseRead;  // the database read
    const char* filters;
    const char* noFilters;  // every row selected
    // The page's warning of what was not read
    const char* notAllRead;       // its heading
    const char* unreadableFiles;  // before their number: "Day files that could not be read"
    const char* moreBefore;       // around the number of those not named: "and 3 more"
    const char* moreAfter;
    const char* status;  // a failed burn's status value
};

const ReportTexts& ReportTextsOf(Language language);

// The selection in words ("Station QA-2 · Port COM3 · Lot L1"), a list of values joined
// by ", "; empty when every row is selected. Not escaped.
std::string SelectionWords(const ReportTexts& t, const YieldScope& selection);

// The report's title: t.title for the whole line, else t.titleOfPart and the
// selection's words ("Yield · Station QA-2"). Not escaped.
std::string ReportTitle(const ReportTexts& t, const YieldScope& selection);

// What the totals cover: t.allStations for the whole line, else the selection's words.
std::string TotalsScope(const ReportTexts& t, const YieldScope& selection);

// A failure group in words, as the Pareto's bars are labelled: its reason (its step and
// code when it has none), then its status value ("Verify failed · Status 2"). Not escaped.
std::string FailureLabel(const ReportTexts& t, const FailureGroup& failure);
