// --html: one self-contained page (filled in by the page's own code).
#include "report/cli/report_views.h"

std::string ReportHtml(const YieldFigures&, const ReportPeriod&, const TextStyle&,
                       const std::string&) {
    return {};
}
