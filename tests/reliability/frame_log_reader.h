// Reads the simulator's frame log (--log) back into the requests it answered, in
// order, with the reply planned for each, the fault injected into it and what became
// of its bytes. Lines look like
//     12.345 RX 41 54 ... | START ch=3 req=17
//     12.345 TX 41 54 ... | ACK req=17 fault=split-short
//     13.250 OUT 41 54 ... | piece=2 req=17 silence=903.2
//     14.300 CANCEL 45 44 | console timed out; rest of reply dropped req=18
#pragma once

#include <string>
#include <vector>

struct LoggedRequest {
    long number = 0;
    std::string command;    // LINK, CHECK, START, STATUS, ... (INVALID for a bad frame)
    int channel = 0;        // channel number 1 to 24; 0 for a request naming none
    std::string described;  // the request as the log describes it: "CHECK ch=3"
    // The reply planned, as the log describes it without a code's text: "ACK",
    // "STATUS_REPLY ch=3 status=1", "ERROR code=6", "BYTES" (garbage); "silent" when
    // the controller planned none.
    std::string reply;
    std::string fault;         // empty when the reply went out as planned
    int status = -1;           // status byte of a STATUS_REPLY sent whole or in pieces, else -1
    bool written = false;      // some of its reply's bytes went out on the line
    bool restDropped = false;  // the next request came first and the rest was dropped
};

std::vector<LoggedRequest> ReadLoggedRequests(const std::string& logPath);
