// JobTally: the record's rows by one of the production job's texts (the lot, or the
// operator): outcome counts, the products and stations met, the first and last `ended`
// and the local hours with attempts, for the report's lots and operators tables. Rows
// without the text (empty, or written before the record had the job) are left out.
// Threads: none inside; tallies of separate threads merge at the end.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/flat_int_map.h"
#include "report/record_row.h"
#include "report/yield_figures.h"

class JobTally {
  public:
    // Which text of the row groups it.
    enum class By { Lot, Operator };

    explicit JobTally(By by) : by(by) {}

    void Add(const RecordRow& row);
    void Merge(JobTally&& other);
    // By the text, ascending.
    std::vector<JobGroupFigures> Figures() const;

  private:
    struct Group {
        std::string name;
        std::array<long long, kJobOutcomeCount> outcomes{};
        std::vector<std::string> products;
        std::vector<std::string> stations;
        RecordTime first;
        RecordTime last;
        bool any = false;
        FlatIntMap<char> hours;   // RecordTime::LocalHour() with attempts
        long long lastHour = -1;  // the hour put in last: rows come in runs of one hour
    };

    int GroupOf(std::string_view name);

    By by;
    std::vector<Group> groups;
    std::unordered_map<std::string, int> index;
    std::string lastName;
    int lastIndex = -1;
};
