/*
 * Runs the tracked dispatcher lock on real threads under a manual clock, and checks what it leaves
 * in the holder snapshot, the forwarded breadcrumbs, stderr and the in-flight records. Each test
 * has its own mutex, but the snapshot, the registry and the forwarded queue are shared by the
 * whole process, so a test has to let go of its locks and requests before it ends. A test that
 * watches a request wait first begins it under the id it hands to the lock call, because the
 * waiting flag lives in that record.
 */
#include "shell/observe/dispatcher_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/observe/forwarded_testing.h"

namespace vc::observe {
namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

class DispatcherLock : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taking the forwarded messages empties the queue, and on first use publishes the receiver, so
    // a test compares only what it caused itself.
    use_manual_clock();
    (void)testing::take_forwarded();
  }

  // Until the request shows it queues for the mutex: its wait has begun.
  static void wait_until_waiting(uint64_t id) {
    // The registry lock is dropped before each yield, or the request could not raise its flag. The
    // id needs a record already, since at() throws without one. Advancing the clock before the
    // flag is up could leave the measured wait at zero.
    while (true) {
      {
        auto held = inflight_registry().records().lock();
        if (held->at(id).waiting_on_mutex) return;
      }
      std::this_thread::yield();
    }
  }
  static bool waiting(uint64_t id) { return inflight_registry().records().lock()->at(id).waiting_on_mutex; }

  PoisonMutex<int> dispatcher{std::string(kDispatcherPoisoned), 0};
};

TEST_F(DispatcherLock, AWaitOfAHundredMillisecondsOrMoreNamesWhoHeldTheLock) {
  struct Case {
    bool tracked_holder;
    milliseconds wait;
    Strings forwarded;
  };
  // At 150 ms a tracked holder yields two breadcrumbs, its own hold first and then the wait that
  // names it. An untracked holder leaves no hold breadcrumb and the waiter can only say "unknown".
  // At 99 ms neither side reaches the limit of 100.
  const Case cases[] = {
      {true, milliseconds(150),
       {"dispatcher.hold exportVideo#prepare {\"hold_ms\":150}",
        "dispatcher.wait applyCommand {\"blocked_by\":\"exportVideo#prepare\",\"wait_ms\":150}"}},
      {false, milliseconds(150),
       {"dispatcher.wait applyCommand {\"blocked_by\":\"unknown\",\"wait_ms\":150}"}},
      {true, milliseconds(99), {}},
  };
  for (const Case& c : cases) {
    OpGuard op = begin_op(11, "applyCommand");
    std::optional<TrackedDispatcherGuard<int>> tracked;
    std::optional<PoisonMutex<int>::Guard> untracked;
    if (c.tracked_holder) {
      tracked.emplace(lock_dispatcher_for_op(dispatcher, "exportVideo#prepare", 10));
    } else {
      // Locking the mutex directly records no holder.
      untracked.emplace(dispatcher.lock());
    }
    std::thread request([&] {
      auto held = lock_dispatcher_for_op(dispatcher, "applyCommand", 11);
      // By the time the lock call returns, the waiting flag is down again and the holder record
      // names this request, no longer the one that blocked it.
      EXPECT_FALSE(waiting(11));
      EXPECT_EQ(dispatcher_holder_snapshot()->label, "applyCommand");
      ++*held;
    });
    wait_until_waiting(11);
    advance_manual_clock(c.wait);
    // Just one of the two guards is filled, so resetting both frees the mutex in either case. This
    // has to follow the clock step, so that hold and wait both measure the full span.
    tracked.reset();
    untracked.reset();
    request.join();
    EXPECT_FALSE(waiting(11));
    EXPECT_EQ(testing::take_forwarded(), c.forwarded) << c.wait.count();
  }
}

TEST_F(DispatcherLock, SlowHoldsLeaveABreadcrumbAndVerySlowOnesALogLine) {
  struct Case {
    milliseconds hold;
    Strings forwarded;
    std::string line;
  };
  // Both limits are inclusive: 99 ms is silent, 100 and 999 leave only the breadcrumb, and 1000
  // adds the log line.
  const Case cases[] = {
      {milliseconds(99), {}, ""},
      {milliseconds(100), {"dispatcher.hold getUndoState {\"hold_ms\":100}"}, ""},
      {milliseconds(999), {"dispatcher.hold getUndoState {\"hold_ms\":999}"}, ""},
      {milliseconds(1000),
       {"dispatcher.hold getUndoState {\"hold_ms\":1000}"},
       "[dispatcher] 'getUndoState' held the dispatcher mutex 1000 ms — every concurrent op "
       "queued behind it (ADR-023 budget is ~50 ms)\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      // No request 12 was begun; a lock call for an id without a record still works.
      auto held = lock_dispatcher_for_op(dispatcher, "getUndoState", 12);
      advance_manual_clock(c.hold);
      EXPECT_EQ(dispatcher_holder_snapshot()->held_for, c.hold);
      // The moved-from guard is destroyed at the end of the block and must not report again: the
      // expected list holds one breadcrumb at most.
      release_dispatcher_lock(std::move(held));
      EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.hold.count();
    EXPECT_EQ(testing::take_forwarded(), c.forwarded) << c.hold.count();
  }
}

TEST_F(DispatcherLock, APoisonedMutexFailsRequestsButTheNamedCheckpointTakesItOver) {
  OpGuard op = begin_op(13, "applyCommand");
  // The exception unwinds through the live guard, which poisons the mutex but keeps the 5 already
  // written. The unwinding also has to clear the holder record.
  std::thread failing([&] {
    try {
      auto held = lock_dispatcher_for_op(dispatcher, "applyCommand#commit", 13);
      *held = 5;
      throw std::runtime_error("a broken invariant");
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
  // Both request paths must refuse the poisoned mutex, and neither may leave a waiting flag or a
  // holder behind.
  for (const bool quiet : {false, true}) {
    try {
      if (quiet) {
        (void)lock_dispatcher_quiet(dispatcher, "importAnchor#saveAsPrepare");
      } else {
        (void)lock_dispatcher_for_op(dispatcher, "applyCommand", 13);
      }
      ADD_FAILURE() << "a poisoned dispatcher was served";
    } catch (const InternalError& error) {
      EXPECT_STREQ(error.what(), "dispatcher mutex poisoned");
    }
    EXPECT_FALSE(waiting(13));
    EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
  }
  ::testing::internal::CaptureStderr();
  {
    auto held = lock_dispatcher_named(dispatcher, "shutdownCheckpoint");
    EXPECT_EQ(*held, 5);
    EXPECT_EQ(dispatcher_holder_snapshot()->label, "shutdownCheckpoint");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dispatcher] 'shutdownCheckpoint' recovering a poisoned dispatcher mutex\n");
  // The clock stood still throughout, so no hold or wait came near 100 ms.
  EXPECT_EQ(testing::take_forwarded(), Strings{});
}

TEST_F(DispatcherLock, AnUntrackedLockIsTrackedFromWhenItIsHandedOver) {
  EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
  {
    auto held = lock_dispatcher_quiet(dispatcher, "importAnchor#saveAsCommit");
    EXPECT_EQ(dispatcher_holder_snapshot()->label, "importAnchor#saveAsCommit");
  }
  PoisonMutex<int>::Guard own = dispatcher.lock();
  EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
  advance_manual_clock(milliseconds(500));
  {
    // Tracking starts here, so the 500 ms before the handover do not count. The hold reads 40 ms
    // and leaves no breadcrumb, although the mutex was taken 540 ms ago.
    auto held = track_dispatcher_holder<int>(std::move(own), "idleCheckpoint");
    advance_manual_clock(milliseconds(40));
    EXPECT_EQ(dispatcher_holder_snapshot()->held_for, milliseconds(40));
  }
  EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
  EXPECT_EQ(testing::take_forwarded(), Strings{});
}

TEST_F(DispatcherLock, APoisonedHolderRecordIsSkippedAndReadsAsNobody) {
  DispatcherHolder holder;
  // Poisons a holder record local to this test, so the process-wide one stays usable. After that,
  // set and clear must neither throw nor store anything.
  EXPECT_THROW(
      {
        auto held = holder.record().lock();
        throw std::runtime_error("failed while copying");
      },
      std::runtime_error);
  holder.set("applyCommand", monotonic_now());
  EXPECT_FALSE(holder.snapshot().has_value());
  holder.clear();
  EXPECT_FALSE(holder.snapshot().has_value());
}

TEST_F(DispatcherLock, ManyRequestsTakeTheLocksInOrderAndLeaveNothingBehind) {
  constexpr uint64_t kThreads = 8;
  constexpr uint64_t kRounds = 10'000;
  std::atomic<uint64_t> snapshots_seen = 0;
  {
    // The threads join when the vector goes out of scope, so the totals below are read after the
    // last round.
    std::vector<std::jthread> requests;
    for (uint64_t t = 0; t < kThreads; ++t) {
      requests.emplace_back([&, t] {
        for (uint64_t round = 0; round < kRounds; ++round) {
          // Gives each round an id of its own: thread 0 ends at 1,009,999 and thread 1 starts at
          // 1,010,000. A shared id would let one request erase another's record.
          const uint64_t id = 1'000'000 + t * kRounds + round;
          OpGuard op = begin_op(id, "applyCommand");
          auto held = lock_dispatcher_for_op(dispatcher, "applyCommand", id);
          ++*held;
          note_op_progress(id);
          // Read while this thread still holds the lock, so there is a holder every time and the
          // count must come to exactly 8 * 10,000 = 80,000.
          if (dispatcher_holder_snapshot()) ++snapshots_seen;
          release_dispatcher_lock(std::move(held));
        }
      });
    }
  }
  EXPECT_EQ(*dispatcher.lock(), static_cast<int>(kThreads * kRounds));
  EXPECT_EQ(snapshots_seen.load(), kThreads * kRounds);
  EXPECT_TRUE(inflight_registry().records().lock()->empty());
  EXPECT_FALSE(dispatcher_holder_snapshot().has_value());
}

}  // namespace
}  // namespace vc::observe
