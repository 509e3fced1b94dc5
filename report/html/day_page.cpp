/*
 * Makes one day's page by chaining the search, the scan and the HTML view; a folder that cannot be
 * read gives an error text instead of a page.
 */
#include "report/html/day_page.h"

#include "report/day_files.h"
#include "report/html/html_view.h"
#include "report/record_scan.h"

DayPage MakeDayPage(ReportFiles& files, const DayPageRequest& request) {
    DayPage page;
    // The same day as both bounds selects that day alone. If it has no file, the scan gets an
    // empty list and a page is still made.
    const DayFileSearch found = FindDayFiles(files, {request.folder}, request.day, request.day);
    if (found.foldersRead == 0) {
        for (const std::string& error : found.errors) {
            page.error += (page.error.empty() ? "" : "\n") + error;
        }
        if (page.error.empty()) {
            page.error = PathText(request.folder);
        }
        return page;
    }
    // One thread: the console's burns share the cores.
    const YieldScope selection{{request.station}, {request.port}};
    const YieldTally tally = ScanDayFiles(files, found.files, selection, 1);
    const TextStyle style{TextStyle{}.top, request.language, false};
    page.html = ReportHtml(tally.Figures(), ReportPeriod{request.day, request.day}, style,
                           PageContext{selection, request.generated, {PathText(request.folder)}});
    return page;
}
