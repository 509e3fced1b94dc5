#include "protocol/exchange_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// TryEnter from another thread, as the window's thread asks while a worker holds it.
bool TryEnterElsewhere(ExchangeLock& lock) {
    return std::async(std::launch::async,
                      [&lock] {
                          const bool entered = lock.TryEnter();
                          if (entered) {
                              lock.Leave();
                          }
                          return entered;
                      })
        .get();
}

TEST(ExchangeLock, HeldLockRefusesOtherThreads) {
    ExchangeLock lock;
    EXPECT_TRUE(TryEnterElsewhere(lock));

    lock.Enter();
    EXPECT_FALSE(TryEnterElsewhere(lock));
    lock.Leave();

    EXPECT_TRUE(TryEnterElsewhere(lock));
}

TEST(ExchangeLock, GuardLeavesOnScopeExit) {
    ExchangeLock lock;
    {
        ExchangeGuard guard(lock);
        EXPECT_FALSE(TryEnterElsewhere(lock));
    }
    EXPECT_TRUE(TryEnterElsewhere(lock));
    ASSERT_TRUE(lock.TryEnter());
    lock.Leave();
}

// Polls (bounded) until `count` threads are queued in lock.Enter.
bool WaitUntilQueued(ExchangeLock& lock, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lock.Waiting() < count) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Threads queue one after another while the lock is held, each confirmed waiting
// before the next starts; the holder then leaves and at once asks again, as a job
// polling its channel does. Everybody is served in arrival order, the holder last.
TEST(ExchangeLock, ServesWaitersInArrivalOrderAndARepeatedRequestQueuesBehind) {
    constexpr int kWaiters = 8;
    constexpr int kHolder = -1;
    ExchangeLock lock;
    std::mutex orderLock;
    std::vector<int> order;
    auto served = [&](int who) {
        std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(who);
    };

    lock.Enter();
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            ExchangeGuard guard(lock);
            served(i);
        });
        ASSERT_TRUE(WaitUntilQueued(lock, i + 1)) << "waiter " << i << " never queued";
        EXPECT_FALSE(TryEnterElsewhere(lock)) << "TryEnter slipped past " << i + 1 << " waiters";
    }
    lock.Leave();
    lock.Enter();
    served(kHolder);
    EXPECT_EQ(lock.Waiting(), 0);
    lock.Leave();
    for (std::thread& t : threads) {
        t.join();
    }

    std::vector<int> expected;
    for (int i = 0; i < kWaiters; ++i) {
        expected.push_back(i);
    }
    expected.push_back(kHolder);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(TryEnterElsewhere(lock));
}

}  // namespace
