/*
 * Builds the list in one pass over the log. An RX line appends a record, and later OUT, CANCEL, TX
 * or DROP lines fill it in, found by request number. A line whose number has no record changes
 * nothing, and a log that cannot be opened gives an empty list.
 */
#include "frame_log_reader.h"

#include <fstream>
#include <map>
#include <regex>

std::vector<LoggedRequest> ReadLoggedRequests(const std::string& logPath) {
    // For "RX 41 54 | START ch=3 req=17" the groups are "START ch=3", "START", "3" and "17"; the
    // third stays unmatched when no channel is named.
    static const std::regex request(R"( RX .*\| ((\w+)(?: ch=(\d+))?.*) req=(\d+))");
    static const std::regex reply(R"( (?:TX|DROP) .*\| (.*) req=(\d+)(?: fault=(\S+))?$)");
    static const std::regex status(R"(STATUS_REPLY ch=\d+ status=(\d+))");
    static const std::regex piece(R"( OUT .*\| piece=\d+ req=(\d+) )");
    static const std::regex cancel(R"( CANCEL .* req=(\d+)$)");
    std::vector<LoggedRequest> requests;
    std::map<long, std::size_t> byNumber;
    // The map holds indexes because push_back may move the records; a pointer from here is good
    // only until the next one.
    const auto find = [&](long number) -> LoggedRequest* {
        const auto found = byNumber.find(number);
        return found == byNumber.end() ? nullptr : &requests[found->second];
    };
    std::ifstream log(logPath);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, request)) {
            LoggedRequest r;
            r.number = std::stol(m[4]);
            r.described = m[1];
            r.command = m[2];
            r.channel = m[3].matched ? std::stoi(m[3]) : 0;
            r.reply = "silent";
            byNumber[r.number] = requests.size();
            requests.push_back(r);
        } else if (std::regex_search(line, m, piece)) {
            if (LoggedRequest* r = find(std::stol(m[1]))) {
                r->written = true;
            }
        } else if (std::regex_search(line, m, cancel)) {
            // The rest cut is the previous request's: replies go out in order.
            if (LoggedRequest* r = find(std::stol(m[1]) - 1)) {
                r->restDropped = true;
            }
        } else if (std::regex_search(line, m, reply)) {
            LoggedRequest* r = find(std::stol(m[2]));
            if (r == nullptr) {
                continue;
            }
            r->fault = m[3].matched ? std::string(m[3]) : "";
            const std::string what = m[1];
            // Without " (" find returns npos, and substr then keeps the whole text.
            r->reply = what.substr(0, what.find(" ("));
            std::smatch s;
            if (std::regex_search(what, s, status)) {
                r->status = std::stoi(s[1]);
            }
        }
    }
    return requests;
}
