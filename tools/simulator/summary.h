// Counters of what the simulator saw and did, written as key=value lines.
//
// Keys: requests.total, requests.link, requests.<check|start|status>.ch<N>,
// requests.<cmd>.ch? (channel index beyond 23), requests.<other command>;
// invalid_frames, discarded_bytes, overlaps, late_requests, replies.sent,
// replies.unanswered, verdicts, verdict.ch<N> (last non-zero status sent),
// faults.<kind>, fault.<request number>=<kind> <request>;
// verdicts.held_back (verdicts in replies planned with a gap the console gives up on),
// silences.long (pieces written after 980 ms or more of silence on the line),
// silences.stretched (those the plan did not ask for: this process was held up),
// stretched.<request number>=<ms of silence>.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class Summary {
  public:
    Summary();

    void Add(const std::string& key, long long count = 1) { counts_[key] += count; }
    void Set(const std::string& key, long long value) { counts_[key] = value; }
    // Text lines kept in the order noted, after the counters.
    void Note(const std::string& key, const std::string& value) { notes_.emplace_back(key, value); }

    std::string Text() const;
    // Writes Text() to path through a temporary file, so a reader never sees half.
    void WriteFile(const std::string& path) const;

  private:
    std::map<std::string, long long> counts_;
    std::vector<std::pair<std::string, std::string>> notes_;
};
