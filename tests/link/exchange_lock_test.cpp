#include "protocol/exchange_lock.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// TryEnter from another thread: a critical section is recursive for its owner, a
// std::mutex is not, so only another thread gives the same answer on both.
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

}  // namespace
