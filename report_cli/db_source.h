// The report's figures from the line's database (orvalen-collect's tables in
// PostgreSQL) instead of folders: computed by the server, assembled into the same
// YieldFigures that the views render. Natively over libpq (db_source_pg.cpp); other
// builds have no database client (db_source_none.cpp): the build picks the file.
#pragma once

#include <optional>
#include <string>

#include "report/yield_figures.h"
#include "report_cli/report_options.h"

struct DatabaseFigures {
    std::optional<YieldFigures> figures;  // none when the report could not be made
    int exitCode = kReportExitOk;         // when there are no figures
    std::string error;                    // for stderr, without the program's name
    std::string source;  // the database read, for the page: the connection text, password masked
};

// The figures of the rows selected by options (days by the day files' names, stations,
// ports) from the database options.database names.
DatabaseFigures FiguresFromDatabase(const ReportOptions& options);
