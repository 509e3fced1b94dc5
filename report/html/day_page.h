// The HTML page of one station and port on one day, made from a records folder exactly
// as orvalen-report makes it for
//
//     orvalen-report FOLDER --station STATION --port PORT --from DAY --to DAY --html FILE
//
// (every records/DAY.csv at or below the folder, the same rows counted, the same page);
// the console's statistics window saves its day with it. The files are read in chunks
// through a RecordStream: memory stays bounded whatever the day's size.
#pragma once

#include <filesystem>
#include <string>

#include "channels/language.h"
#include "report/report_files.h"

struct DayPageRequest {
    std::filesystem::path folder;  // a records folder's parent (or any folder above)
    std::string station;
    std::string port;  // "" for the rows without a port
    std::string day;   // "YYYY-MM-DD"
    Language language = Language::English;
    std::string generated;  // when the page was made, as local ISO text (its footer)
};

struct DayPage {
    std::string html;   // empty when error is set
    std::string error;  // the folder could not be read (names it, with the system's text)
};

DayPage MakeDayPage(ReportFiles& files, const DayPageRequest& request);
