// Random misbehaviour for reliability tests, reproducible from a seed: the same
// seed and the same order of requests give the same faults.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "protocol/package.h"
#include "tools/simulator/reply_plan.h"

// Gaps around the console's 1000 ms silence limit.
constexpr int kGapUnderLimitMs = 900;
constexpr int kGapOverLimitMs = 1100;

class FaultInjector {
  public:
    FaultInjector(std::uint32_t seed, int percent) : random_(seed), percent_(percent) {}

    // Decides the fault for one reply and applies it to plan. Returns the fault's
    // name ("garbage", "drop", "split-short", "split-long", "error", "wrong-command"),
    // or an empty string when the reply goes out as planned.
    std::string Apply(const Package& reply, ReplyPlan& plan);

  private:
    std::uint32_t Below(std::uint32_t bound) { return random_() % bound; }

    std::mt19937 random_;  // fully specified by the standard, so runs repeat everywhere
    int percent_;
};
