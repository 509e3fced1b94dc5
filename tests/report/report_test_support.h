// Record rows and files for the report tests: a row from its few interesting fields,
// day files in memory behind the ReportFiles seam, and a text of the figures that a
// table of cases can compare whole.
#pragma once

#include <map>
#include <string>

#include "report/report_files.h"
#include "report/yield_figures.h"

struct TestRow {
    int channel = 1;
    std::string ended = "2026-12-17T09:00:00.000+08:00";
    std::string outcome = "succeeded";
    long long durationMs = 1000;
    std::string step = "status";
    std::string code;
    std::string reason;
    std::string status;  // the controller's status value of a failed burn
    std::string station = "S1";
    std::string port = "COM3";
    std::string lot;
    std::string product;
    std::string operatorName;
    bool jobColumns = true;  // false: the 14 fields an earlier version wrote
};

// The row as the record writer writes it (CRLF at the end).
std::string RowText(const TestRow& row);

// Files in memory: path ("a/b/records/2026-12-17.csv") -> contents; folders are the
// paths' parents. Listing a folder that is not there fails, as does one named in
// `unreadable`.
class MemoryFiles : public ReportFiles {
  public:
    std::map<std::string, std::string> files;
    std::string unreadable;

    std::string Open(const std::filesystem::path& file, std::unique_ptr<Reader>& reader) override;
    std::string List(const std::filesystem::path& folder, std::vector<Entry>& entries) override;
    // A folder is there while a file is below it (or it is the unreadable one).
    bool IsFolder(const std::filesystem::path& folder) override;
};

// One line per station, channel, failure group and hour, then the totals and the
// skipped rows: "S1|COM3 a=6 s=3 f=2 nc=0 in=1 y=0.6 dph=1.5 med=2500".
std::string FiguresText(const YieldFigures& figures);
