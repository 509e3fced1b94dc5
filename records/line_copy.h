// ForwardToLineCopy: brings one local file's line copy up to date with what the local
// file holds, byte for byte, complete rows (lines) only.
//
// Where forwarding stands is kept beside the local file (LOCAL.forwarded): the local
// offset forwarded, the line copy's size after it, and the local bytes just before the
// offset. It is used only while the local file still holds those bytes there; a local
// file replaced, cut or started again (numbering restarted) is matched against the line
// copy instead: a day file's rows already in the copy are not sent again, a log goes on
// after the copy's last line. When the line copy grew past the size kept (a write that
// went through before its failure was seen), what it gained is matched against what
// was to be sent, so that an interrupted forward is not sent twice.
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
                                 const std::filesystem::path& line, LineCopyKind kind);

// The name of the state file kept beside a local file.
std::filesystem::path ForwardStateFile(const std::filesystem::path& local);
