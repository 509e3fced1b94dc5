// The one deadline of a way of ending (a normal end, an interrupt, a console close, a
// session end): every step of that end draws on it, so the steps' waits add up to what
// the end was given, never more.
#pragma once

#include <algorithm>
#include <chrono>

class EndDeadline {
  public:
    using Clock = std::chrono::steady_clock;

    explicit EndDeadline(Clock::time_point at) : at(at) {}
    static EndDeadline In(std::chrono::milliseconds budget) {
        return EndDeadline(Clock::now() + budget);
    }

    Clock::time_point At() const { return at; }
    // The time left, zero once passed.
    std::chrono::milliseconds Left() const {
        return std::max(std::chrono::milliseconds::zero(),
                        std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()));
    }
    bool Passed() const { return Clock::now() >= at; }
    // This deadline less what later steps keep for themselves.
    EndDeadline Less(std::chrono::milliseconds reserve) const { return EndDeadline(at - reserve); }
    // The earlier of this deadline and now + bound.
    EndDeadline AtMost(std::chrono::milliseconds bound) const {
        return EndDeadline(std::min(at, Clock::now() + bound));
    }

  private:
    Clock::time_point at;
};
