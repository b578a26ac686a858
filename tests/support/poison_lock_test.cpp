/*
 * Checks when a lock becomes poisoned and what the next holder then meets. A lock is poisoned when
 * an exception leaves the scope of its guard. With KeepWorking the next lock still hands out the
 * value and reports the state; with EndProcess it stops the process.
 */
#include "support/poison_lock.hpp"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

using namespace tolv;

namespace {

// The guard is destroyed during unwinding, before the handler runs. On return the lock is free
// again but poisoned, and the vector keeps the pushed 1.
void fail_while_holding(PoisonLock<std::vector<int>>& lock) {
  try {
    auto held = lock.lock();
    held->push_back(1);
    throw std::runtime_error("holder failed");
  } catch (std::runtime_error const&) {
  }
}

}  // namespace

TEST(PoisonLock, KeepWorkingLockReportsPoisonAndStaysUsable) {
  PoisonLock<std::vector<int>> lock("cancelled requests mutex poisoned", PoisonPolicy::KeepWorking);
  {
    auto held = lock.lock();
    EXPECT_FALSE(held.poisoned());
  }
  // An exception caught inside the holder's scope does not poison.
  {
    auto held = lock.lock();
    try {
      throw std::runtime_error("handled");
    } catch (...) {
    }
  }
  EXPECT_FALSE(lock.is_poisoned());

  fail_while_holding(lock);
  EXPECT_TRUE(lock.is_poisoned());
  auto held = lock.lock();
  EXPECT_TRUE(held.poisoned());
  EXPECT_EQ(*held, std::vector<int>{1});  // the half-done change is there for the caller to judge
}

TEST(PoisonLock, LockTakenDuringUnwindingIsNotPoisonedByOuterException) {
  PoisonLock<> lock("startup path mutex poisoned", PoisonPolicy::EndProcess);
  struct TakesLockInDestructor {
    PoisonLock<>& lock;
    // The lock is taken while an exception is already in flight. Checking only whether one is
    // active at release would poison it, so the state at locking must be compared with the state
    // at release.
    ~TakesLockInDestructor() { auto held = lock.lock(); }
  };
  try {
    TakesLockInDestructor cleanup{lock};
    throw std::runtime_error("unrelated");
  } catch (...) {
  }
  EXPECT_FALSE(lock.is_poisoned());
}

TEST(PoisonLockDeathTest, EndProcessLockStopsWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so its exit does not end the test run. The text is matched
  // against the child's error output.
  EXPECT_EXIT(
      {
        PoisonLock<std::vector<int>> lock("open request mutex poisoned", PoisonPolicy::EndProcess);
        fail_while_holding(lock);
        auto held = lock.lock();
      },
      ::testing::ExitedWithCode(101), "open request mutex poisoned");
}
