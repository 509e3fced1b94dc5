/*
 * Formats socket replacements as CSV rows and passes them to AppendFolderRows as one block of
 * bytes, together with the file's name and its BOM-and-header start.
 */
#include "records/socket_file.h"

#include "records/csv.h"
#include "records/local_time.h"

const char kSocketFileName[] = "sockets.csv";
const char kSocketFileStart[] =
    "\xEF\xBB\xBF"
    "when,station,port,channel,operator,insertions_before\r\n";

std::string SocketReplacementLine(const SocketReplacementRow& row) {
    // The fields must keep the order of the header in kSocketFileStart. The 0-based index becomes
    // a 1-based channel: index 4 is written as 5.
    return CsvRow({IsoTimestamp(ToLocalTime(row.when)), row.station, row.port,
                   std::to_string(row.channelIndex + 1), row.operatorName,
                   std::to_string(row.insertionsBefore)});
}

DayFiles::Append AppendSocketReplacements(RecordFiles& files,
                                          const std::filesystem::path& recordsFolder,
                                          const std::vector<SocketReplacementRow>& rows,
                                          std::chrono::milliseconds lockBound) {
    // Without rows the default Append is returned before AppendFolderRows is reached.
    if (rows.empty()) {
        return {};
    }
    std::string bytes;
    for (const SocketReplacementRow& row : rows) {
        bytes += SocketReplacementLine(row);
    }
    return AppendFolderRows(files, recordsFolder, kSocketFileName, kSocketFileStart, bytes,
                            lockBound);
}
