// Reads the simulator's frame log (--log) back into the requests it answered, in
// order, with the fault injected into each reply and the status of status replies. Lines look like
//     12.345 RX 41 54 ... | START ch=3 req=17
//     12.345 TX 41 54 ... | ACK req=17 fault=split-short
//     13.250 OUT 41 54 ... | piece=2 req=17 silence=903.2
#pragma once

#include <string>
#include <vector>

struct LoggedRequest {
    long number = 0;
    std::string command;          // LINK, CHECK, START, STATUS, ...
    int channel = 0;              // channel number 1 to 24; 0 for a request naming none
    std::string fault;            // empty when the reply went out as planned
    int status = -1;              // status byte of a STATUS_REPLY sent whole or in pieces, else -1
    double longestSilenceMs = 0;  // longest silence on the line before a piece of its reply
};

std::vector<LoggedRequest> ReadLoggedRequests(const std::string& logPath);
