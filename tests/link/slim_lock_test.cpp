#include "protocol/slim_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Whether another thread can take the lock at this moment (it gives it back at once).
bool TakenElsewhere(SlimLock& lock) {
    bool taken = false;
    std::thread([&] {
        taken = lock.try_lock();
        if (taken) {
            lock.unlock();
        }
    }).join();
    return taken;
}

TEST(SlimLock, KeepsThreadsOutOfEachOthersWay) {
    SlimLock lock;
    long counter = 0;  // deliberately not atomic: only the lock keeps the sum exact
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard<SlimLock> hold(lock);
                counter = counter + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(SlimLock, TryLockFailsWhileAnotherThreadHoldsIt) {
    SlimLock lock;
    EXPECT_TRUE(TakenElsewhere(lock));
    lock.lock();
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(TakenElsewhere(lock));
}

// A queue handed from a producer to a consumer: every item arrives, in order, and the
// consumer's wait ends on each notify.
TEST(SlimCondition, WakesTheWaiterForEveryItem) {
    SlimLock lock;
    SlimCondition ready;
    std::deque<int> queue;
    bool finished = false;
    std::vector<int> received;
    std::thread consumer([&] {
        std::unique_lock<SlimLock> hold(lock);
        for (;;) {
            ready.wait(hold, [&] { return !queue.empty() || finished; });
            if (queue.empty()) {
                return;
            }
            received.push_back(queue.front());
            queue.pop_front();
        }
    });
    constexpr int kItems = 2000;
    for (int i = 0; i < kItems; ++i) {
        {
            std::lock_guard<SlimLock> hold(lock);
            queue.push_back(i);
        }
        ready.notify_one();
    }
    {
        std::lock_guard<SlimLock> hold(lock);
        finished = true;
    }
    ready.notify_all();
    consumer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i) {
        ASSERT_EQ(received[i], i);
    }
}

TEST(SlimCondition, BoundedWaitTellsReadyFromTimedOut) {
    SlimLock lock;
    SlimCondition changed;
    bool flag = false;
    std::unique_lock<SlimLock> hold(lock);
    // Nobody notifies: the bound passes and the lock is held again afterwards.
    EXPECT_FALSE(changed.wait_for(hold, 20ms, [&] { return flag; }));
    EXPECT_FALSE(TakenElsewhere(lock)) << "the wait must end with the lock held again";

    std::thread setter([&] {
        std::lock_guard<SlimLock> other(lock);
        flag = true;
        changed.notify_all();
    });
    // Long bound: ends as soon as the setter has run, with the condition met.
    EXPECT_TRUE(changed.wait_for(hold, 60s, [&] { return flag; }));
    hold.unlock();
    setter.join();
}

}  // namespace
