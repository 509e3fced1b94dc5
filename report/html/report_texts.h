// The words of the report that a person reads (the terminal table and the HTML page),
// one table per language. JSON and CSV use the fixed keys of docs/report-json.md.
#pragma once

#include "channels/language.h"

struct ReportTexts {
    const char* title;  // "Line yield"
    const char* days;   // "Days"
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
};

const ReportTexts& ReportTextsOf(Language language);
