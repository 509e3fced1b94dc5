// The simulated controller behind COM24, as the soak test sees it: started, pulled
// and restarted by tests/soak/with-controller on the Linux side, which the test asks
// through marker files in ORVALEN_SOAK_DIR (a Wine process cannot start or signal
// Linux programs). Every wait is bounded.
#pragma once

#include <map>
#include <string>

class SoakController {
  public:
    // Empty Dir() when the test was not started by with-controller.
    SoakController();

    const std::wstring& Dir() const { return dir; }

    // Starts a fresh controller with a scenario of with-controller ("plain", "slow",
    // "faults", "forever") on the same link (stopping the one that runs); true once it answers on
    // COM24.
    bool Restart(const std::string& scenario);
    // Kills the controller with SIGKILL, as when the adapter is pulled; true once it
    // is gone.
    bool Pull();
    // The running controller's counters since it started ("verdicts",
    // "requests.link", "overlaps", ...); empty when they could not be read.
    std::map<std::string, long long> Counters();

  private:
    std::wstring PathOf(const wchar_t* name) const;
    // Removes answer, writes request holding text, and waits for answer; its text.
    std::string Ask(const wchar_t* request, const std::string& text, const wchar_t* answer);

    std::wstring dir;
};

// A counter, 0 when absent.
long long CounterOf(const std::map<std::string, long long>& counters, const std::string& key);
