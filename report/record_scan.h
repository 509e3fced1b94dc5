// Reading record day files into a YieldTally: each file in large chunks through a
// RecordStream, its rows in scope counted, rows that do not parse noted with file and
// line, a file that cannot be read noted. Several threads may share the files out,
// each with a tally of its own, merged at the end.
//
//     DayFileSearch found = FindDayFiles(files, folders, from, to);
//     YieldTally tally = ScanDayFiles(files, found.files, scope, 2);
//     YieldFigures figures = tally.Figures();
//
// One file into an existing tally (the console's today, before its live rows):
//     RecordStream stream(...);  ScanDayFile(files, path, 0, stream, tally);
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "report/day_files.h"
#include "report/record_stream.h"
#include "report/report_files.h"
#include "report/yield_tally.h"

// Reads file through stream (restarted first) to its end, handing its rows to the
// stream's sink; opened runs once the file is open. An error when the file cannot be
// opened or read (the rows before a read error are handed over).
std::string StreamDayFile(ReportFiles& files, const std::filesystem::path& file,
                          RecordStream& stream, const std::function<void()>& opened = {});

// Reads one file into tally (as a source of its own); fileOrder orders its skipped
// rows among other files'. A missing or unreadable file is noted in the tally.
void ScanDayFile(ReportFiles& files, const std::filesystem::path& file, std::size_t fileOrder,
                 YieldTally& tally, std::size_t chunkBytes = RecordStream::kDefaultChunkBytes);

// Reads dayFiles with `threads` threads (at least 1) into one tally, each attempt once:
//  - Copies: day files of one day are copies when one's rows are the first rows of
//    another, row for row by the attempt's identity (station, port, channel, started),
//    as a line folder's or a backup's copy of a station's file is. Of such files only
//    the one with the most rows counts. Files that each hold rows the other lacks all
//    count (a console's and a runner's own folders on one station). Rows skipped and
//    files unreadable are noted for every file read, copies included.
//  - Runs of failures follow `ended` over all of a station and port's rows: files whose
//    rows of one channel overlap in time are read once more, only those rows, merged in
//    order of `ended` (a tie in file order).
// Memory: per thread, the tally and one file's buffer; files that may be copies of each
// other (same day, same first attempt) are tallied apart until it is known which counts.
YieldTally ScanDayFiles(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                        const YieldScope& scope, int threads,
                        std::size_t chunkBytes = RecordStream::kDefaultChunkBytes);
