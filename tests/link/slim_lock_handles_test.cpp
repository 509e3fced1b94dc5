// Under Windows: however often threads contend for a SlimLock and wait on a
// SlimCondition, the process holds no handle more while they live. The toolchain's
// std::mutex, contended the same way, keeps an event until it is destroyed; it serves
// as the control that shows the handles are seen.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "open_handles.h"
#include "protocol/slim_lock.h"

namespace {

long HandleCount() {
    return static_cast<long>(OpenHandleValues().size());
}

// The count once it has held still for half a second (at most 10 s): a new process
// under Wine, and the first one of a prefix most of all, opens handles of its own for
// a while after start-up, beside whatever the test does.
long SettledHandleCount() {
    constexpr auto kStep = std::chrono::milliseconds(50);
    constexpr int kStillSteps = 10;
    long last = HandleCount();
    int still = 0;
    for (int step = 0; step < 200 && still < kStillSteps; ++step) {
        std::this_thread::sleep_for(kStep);
        const long now = HandleCount();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

// The handles that a lock and its contention add while the lock lives: another
// thread asks for the lock while this one holds it, round after round, so that it has
// to sleep until the lock is given back. The other thread lives across both counts
// (what the thread library keeps per thread is not the lock's); counted before the
// lock is made and after the rounds, with the lock still alive.
template <typename Lock>
long HandlesKeptAfterContention() {
    constexpr int kRounds = 10;
    std::atomic<bool> counted{false};   // the first count is taken
    std::atomic<int> held{0};           // rounds in which this thread has taken the lock
    std::atomic<int> asked{0};          // rounds in which the other thread has asked
    std::atomic<int> taken{0};          // rounds in which it got the lock
    std::atomic<bool> finished{false};  // the second count is taken
    std::optional<Lock> lock;
    std::thread other([&] {
        while (!counted.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int round = 1; round <= kRounds; ++round) {
            while (held.load() != round) {
                std::this_thread::yield();
            }
            asked = round;
            std::lock_guard<Lock> hold(*lock);
            taken = round;
        }
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const long before = SettledHandleCount();
    lock.emplace();
    counted = true;
    for (int round = 1; round <= kRounds; ++round) {
        {
            std::lock_guard<Lock> hold(*lock);
            held = round;
            while (asked.load() != round) {
                std::this_thread::yield();
            }
            // Long enough for the other thread to be asleep in lock(); a round in which
            // it is not yet only makes that round uncontended.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (taken.load() != round) {
            std::this_thread::yield();
        }
    }
    const long after = HandleCount();
    finished = true;
    other.join();
    return after - before;
}

// A measurement repeated up to three times until it meets `expected`; the last one
// otherwise. A handle that a lock keeps shows in every measurement, while Wine's own
// services open and close handles of theirs now and then, beside the test.
template <typename Measure, typename Expected>
long MeasureUntil(Measure measure, Expected expected) {
    constexpr int kTries = 3;
    long value = measure();
    for (int i = 1; i < kTries && !expected(value); ++i) {
        value = measure();
    }
    return value;
}

TEST(OpenHandles, TheSystemsListNamesWhatProbingFinds) {
    std::vector<HANDLE> events;
    for (int i = 0; i < 5; ++i) {
        events.push_back(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        ASSERT_NE(events.back(), nullptr);
    }
    const std::vector<ULONG_PTR> listed = OpenHandleValues();
    const std::vector<ULONG_PTR> probed = ProbedHandleValues();
    for (const HANDLE event : events) {
        EXPECT_TRUE(
            std::binary_search(listed.begin(), listed.end(), reinterpret_cast<ULONG_PTR>(event)));
    }
    // Wine's own threads may open or close a handle between the two; the events stay.
    EXPECT_LE(std::max(listed.size(), probed.size()) - std::min(listed.size(), probed.size()), 2u);
    for (const HANDLE event : events) {
        ::CloseHandle(event);
    }
    const std::vector<ULONG_PTR> after = OpenHandleValues();
    for (const HANDLE event : events) {
        EXPECT_FALSE(
            std::binary_search(after.begin(), after.end(), reinterpret_cast<ULONG_PTR>(event)));
    }
}

bool NoneKept(long handles) {
    return handles <= 0;
}

TEST(SlimLockHandles, ContentionTakesNoHandle) {
    // The first contended round of a process takes handles that stay for the process's
    // life (Wine and the thread library make them once); each later lock is new, so
    // what a lock itself keeps shows in every round.
    HandlesKeptAfterContention<SlimLock>();
    EXPECT_GE(MeasureUntil(HandlesKeptAfterContention<std::mutex>, [](long h) { return h >= 1; }),
              1)
        << "control: the toolchain's std::mutex keeps an event after contention; if it no "
           "longer does, this test needs another control";
    EXPECT_LE(MeasureUntil(HandlesKeptAfterContention<SlimLock>, NoneKept), 0);
}

// The handles that a lock and a condition add while they live, as two threads hand a
// turn back and forth, each waiting for the other's. As above, the other thread lives
// across both counts and the pair is made after the first count.
long HandlesKeptAfterWaiting() {
    constexpr int kRounds = 1000;
    struct Pair {
        SlimLock lock;
        SlimCondition changed;
        int turn = 0;  // even: this thread's move, odd: the answerer's
    };
    std::optional<Pair> pair;
    std::atomic<bool> counted{false};
    std::atomic<bool> finished{false};
    std::thread answerer([&] {
        while (!counted.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < kRounds; ++i) {
            std::unique_lock<SlimLock> hold(pair->lock);
            pair->changed.wait(hold, [&] { return pair->turn == 2 * i + 1; });
            pair->turn = 2 * i + 2;
            pair->changed.notify_all();
        }
        while (!finished.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const long before = SettledHandleCount();
    pair.emplace();
    counted = true;
    for (int i = 0; i < kRounds; ++i) {
        std::unique_lock<SlimLock> hold(pair->lock);
        pair->changed.wait(hold, [&] { return pair->turn == 2 * i; });
        pair->turn = 2 * i + 1;
        pair->changed.notify_all();
    }
    {
        std::unique_lock<SlimLock> hold(pair->lock);
        pair->changed.wait(hold, [&] { return pair->turn == 2 * kRounds; });
    }
    const long after = HandleCount();
    finished = true;
    answerer.join();
    return after - before;
}

TEST(SlimLockHandles, WaitingOnAConditionTakesNoHandle) {
    HandlesKeptAfterWaiting();  // the first waits of a process, as above
    EXPECT_LE(MeasureUntil(HandlesKeptAfterWaiting, NoneKept), 0);
}

}  // namespace
