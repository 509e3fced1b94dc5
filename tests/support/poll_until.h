// Polls a condition with a bound, for tests that wait on other threads or processes.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool PollUntil(std::chrono::milliseconds bound, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
