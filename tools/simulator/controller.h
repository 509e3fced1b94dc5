// The controller board's behaviour: which reply each well-formed request gets,
// and the burns of the 24 channels on the simulator's clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "protocol/package.h"
#include "tools/simulator/options.h"

// Status of a channel that was never started: a failure, so a console that
// queries without starting sees a verdict rather than waiting for ever.
constexpr std::uint8_t kStatusNeverStarted = 2;
// Answer to a channel index beyond 23.
constexpr std::uint8_t kCodeBadChannel = 15;

class Controller {
  public:
    explicit Controller(const Options& options) : options_(options) {}

    // The reply to a request that parsed cleanly; nothing when the request is
    // configured to stay unanswered.
    std::optional<Package> Answer(const Package& request, double nowMs);

  private:
    struct Burn {
        bool started = false;
        double startMs = 0;
        std::size_t queries = 0;  // status queries since the start
    };

    std::uint8_t Status(int index, double nowMs);
    const std::uint8_t* ErrorFor(std::uint8_t command, int index) const;
    bool IsSilent(std::uint8_t command, int index) const;
    bool HasRule(const std::set<RuleKey>& rules, std::uint8_t command, int index) const;

    const Options& options_;
    std::array<Burn, kChannelCount> burns_{};
};

Package AckPackage();
Package ErrorReply(std::uint8_t code);
Package StatusReply(std::uint8_t index, std::uint8_t status);
