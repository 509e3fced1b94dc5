// ForwardToLineCopy: brings one local file's line copy up to date with what the local
// file holds, byte for byte, complete rows (lines) only.
//
// Where forwarding stands is kept beside the local file, one state per line target
// (LOCAL.<target>.forwarded, the target being the station's folder name, so that two
// station names forwarding one records folder each keep their own copy whole): the
// local offset forwarded and the local bytes just before it, the line copy's size
// after it and the copy's bytes just before that size. The state is used only while
// both files still hold those bytes there (a write that went through before its
// failure was seen may have added the start of what was to be sent: it is not sent
// twice). On any mismatch the copy is compared with the local file: a day file's rows
// the copy lacks are sent in the local order, a log goes on after the copy's last
// line; a copy that ends in a cut row has that row completed when it is the next one
// to send, else is cut back to its last whole row first (an atomic replace), so that
// every row is in the copy once, whole and in order.
//
// The caller holds the local folder's forwarding lock: one forwarder per local file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "records/record_files.h"

enum class LineCopyKind {
    DayFile,  // CSV rows ended by CRLF outside quotes; a new copy starts with the header
    Log,      // lines ended by LF
};

struct LineCopyResult {
    std::string error;       // empty on success
    std::uint64_t rows = 0;  // rows (lines) forwarded, a day file's header not counted
};

LineCopyResult ForwardToLineCopy(RecordFiles& files, const std::filesystem::path& local,
                                 const std::filesystem::path& line, LineCopyKind kind,
                                 const std::string& target);

// The name of the state file kept beside a local file for one line target (UTF-8).
std::filesystem::path ForwardStateFile(const std::filesystem::path& local,
                                       const std::string& target);
