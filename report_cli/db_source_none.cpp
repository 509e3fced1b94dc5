// Builds without a PostgreSQL client (the Windows program): --db is refused.
#include "report_cli/db_source.h"

DatabaseFigures FiguresFromDatabase(const ReportOptions&) {
    DatabaseFigures result;
    result.exitCode = kReportExitUsage;
    result.error = "--db is not available in this build";
    return result;
}
