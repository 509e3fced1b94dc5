#include "frame_log_reader.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

std::vector<LoggedRequest> ReadLoggedRequests(const std::string& logPath) {
    static const std::regex request(R"( RX .*\| (\w+)(?: ch=(\d+))?.* req=(\d+))");
    static const std::regex reply(R"( (?:TX|DROP) .*\| (.*) req=(\d+)(?: fault=(\S+))?$)");
    static const std::regex status(R"(STATUS_REPLY ch=\d+ status=(\d+))");
    static const std::regex piece(R"( OUT .*\| piece=\d+ req=(\d+) silence=([0-9.]+))");
    std::vector<LoggedRequest> requests;
    std::map<long, std::size_t> byNumber;
    std::ifstream log(logPath);
    std::string line;
    std::smatch m;
    while (std::getline(log, line)) {
        if (std::regex_search(line, m, request)) {
            LoggedRequest r;
            r.number = std::stol(m[3]);
            r.command = m[1];
            r.channel = m[2].matched ? std::stoi(m[2]) : 0;
            byNumber[r.number] = requests.size();
            requests.push_back(r);
        } else if (std::regex_search(line, m, piece)) {
            const auto found = byNumber.find(std::stol(m[1]));
            if (found != byNumber.end()) {
                LoggedRequest& r = requests[found->second];
                r.longestSilenceMs = std::max(r.longestSilenceMs, std::stod(m[2]));
            }
        } else if (std::regex_search(line, m, reply)) {
            const auto found = byNumber.find(std::stol(m[2]));
            if (found == byNumber.end()) {
                continue;
            }
            LoggedRequest& r = requests[found->second];
            r.fault = m[3].matched ? std::string(m[3]) : "";
            const std::string what = m[1];
            std::smatch s;
            if (std::regex_search(what, s, status)) {
                r.status = std::stoi(s[1]);
            }
        }
    }
    return requests;
}
