/*
 * Checks the wait against a fake clock, where the sleeps asked for and the instant returned are
 * exact, and once against the real clock, where only a lower bound holds.
 */
#include "core/base/deadline_sleep.h"

#include <gtest/gtest.h>

#include <vector>

namespace vc {
namespace {

using std::chrono::milliseconds;

// A clock that moves only when slept on, by the sleep and an oversleep.
struct FakeWait {
  MonoInstant time{};
  MonoDuration oversleep{};
  std::vector<MonoDuration> sleeps;
  // Both functions capture this, so a copied FakeWait would still drive the original's time.
  WaitClock clock{[this] { return time; },
                  [this](MonoDuration d) {
                    sleeps.push_back(d);
                    time += d + oversleep;
                  }};
};

TEST(SleepUntilDeadline, SleepsTheRemainderLessTheMarginThenReturnsAtTheDeadline) {
  FakeWait fake;
  const MonoInstant deadline = fake.time + milliseconds(40);
  // The margin must be zero with this clock: reading it does not advance it, so a spin before the
  // deadline would never end.
  EXPECT_EQ(sleep_until_deadline(MonoDuration::zero(), deadline, fake.clock), deadline);
  EXPECT_EQ(fake.sleeps, std::vector<MonoDuration>{milliseconds(40)});

  // A sleep that comes back late is reported as it ended.
  fake.oversleep = milliseconds(3);
  const MonoInstant next = fake.time + milliseconds(10);
  EXPECT_EQ(sleep_until_deadline(MonoDuration::zero(), next, fake.clock), next + milliseconds(3));
}

TEST(SleepUntilDeadline, ReturnsAtOnceWhenTheDeadlineHasPassed) {
  FakeWait fake;
  fake.time += milliseconds(100);
  // The deadline is 95 ms and the clock stands at 100 ms, so 100 ms comes back.
  EXPECT_EQ(sleep_until_deadline(MonoDuration::zero(), fake.time - milliseconds(5), fake.clock),
            fake.time);
  EXPECT_TRUE(fake.sleeps.empty());
}

TEST(SleepUntilDeadline, SpinsTheMarginOnTheRealClock) {
  const MonoInstant deadline = MonoClock::now() + milliseconds(5);
  EXPECT_GE(sleep_until_deadline(milliseconds(2), deadline), deadline);
}

}  // namespace
}  // namespace vc
