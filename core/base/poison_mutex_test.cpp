/*
 * Exercises the mutex from its plain use to its poisoned state: counting across threads, a holder
 * that throws, a lock taken during unwinding, and the two ways of locking that do not throw on a
 * poisoned mutex. Guards here are mostly temporaries or confined to a block, because the mutex is
 * not recursive and a guard still alive would block the next lock on the same thread.
 */
#include "core/base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace vc {
namespace {

TEST(PoisonMutex, GuardsItsValueAcrossThreads) {
  PoisonMutex<int> counter{"counter mutex poisoned", 0};
  {
    // Leaving this block joins the jthreads, so the total below is read after the last increment.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // The temporary guard lives to the end of the statement, so the read and the write of ++
        // happen under one lock.
        for (int i = 0; i < 1000; ++i) ++*counter.lock();
      });
    }
  }
  EXPECT_EQ(*counter.lock(), 4000);
  EXPECT_FALSE(counter.poisoned());
}

TEST(PoisonMutex, AHolderThatThrowsPoisonsItAndTheNextLockReportsIt) {
  PoisonMutex<std::vector<int>> list{"list mutex poisoned"};
  EXPECT_THROW(
      {
        auto held = list.lock();
        held->push_back(1);
        throw std::runtime_error("failed half way");
      },
      std::runtime_error);
  EXPECT_TRUE(list.poisoned());
  try {
    (void)list.lock();
    FAIL() << "the poisoned lock was served";
  } catch (const InternalError& error) {
    EXPECT_STREQ(error.what(), "list mutex poisoned");
  }
}

TEST(PoisonMutex, ALockTakenWhileUnwindingIsNotPoisonedByThatUnwinding) {
  // Taken and released inside a destructor that runs during unwinding: the
  // exception was already in flight, so this holder did not fail.
  PoisonMutex<int> value{"value mutex poisoned", 0};
  struct TouchOnUnwind {
    PoisonMutex<int>& value;
    ~TouchOnUnwind() { ++*value.lock(); }
  };
  EXPECT_THROW(
      {
        TouchOnUnwind touch{value};
        throw std::runtime_error("elsewhere");
      },
      std::runtime_error);
  EXPECT_FALSE(value.poisoned());
  // The 1 proves that the destructor did run and got the lock.
  EXPECT_EQ(*value.lock(), 1);
}

TEST(PoisonMutex, APoisonedLockCanBeTakenOverOrDeclinedWithoutAnException) {
  PoisonMutex<int> value{"value mutex poisoned", 7};
  {
    auto taken = value.lock_taking_over();
    EXPECT_FALSE(taken.was_poisoned);
  }
  ASSERT_TRUE(value.lock_unless_poisoned().has_value());
  EXPECT_THROW(
      {
        auto held = value.lock();
        *held = 8;
        throw std::runtime_error("failed half way");
      },
      std::runtime_error);
  EXPECT_FALSE(value.lock_unless_poisoned().has_value());
  {
    auto taken = value.lock_taking_over();
    EXPECT_TRUE(taken.was_poisoned);
    // The write made before the throw is still there, since poisoning marks the value but does not
    // roll it back.
    EXPECT_EQ(*taken.guard, 8);
  }
  // Taking over serves the value but keeps the mark for later lockers.
  EXPECT_TRUE(value.poisoned());
  EXPECT_THROW((void)value.lock(), InternalError);
}

}  // namespace
}  // namespace vc
