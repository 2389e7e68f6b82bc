/*
 * Steps a manual clock and calls the scan directly, one pass at a time, checking which requests
 * are reported and with what figures. Each scan test has its own registry and notice flag, carried
 * from pass to pass as the watchdog loop would, and no watchdog thread runs. The last test covers
 * only how the thresholds are read from the environment.
 */
#include "shell/observe/hang_watchdog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace vc::observe {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Fixed here, so variables set outside the test cannot move the limits.
constexpr HangThresholds kDefaults{seconds(6), seconds(180)};

class HangScan : public ::testing::Test {
 protected:
  void SetUp() override { use_manual_clock(); }

  std::vector<HangReport> pass(bool index_building = false) {
    return scan_for_hangs(registry, index_building, kDefaults, notice);
  }
  // Returns a copy, so the checks run with the registry unlocked. An id without a record throws.
  InFlightOp record(uint64_t id) { return registry.records().lock()->at(id); }

  InFlightRegistry registry;
  bool notice = false;
};

TEST_F(HangScan, AnOpIsReportedOnceItsIdleTimeReachesItsThresholdAndNeverAgain) {
  struct Case {
    const char* op;
    std::optional<nanoseconds> own;
    nanoseconds threshold;
  };
  const Case cases[] = {
      {"getUndoState", std::nullopt, seconds(6)},
      {"getUndoState", seconds(2), seconds(6)},  // the class threshold is the floor
      {"transcribe", std::nullopt, seconds(180)},
      {"exportVideo", hours(2), hours(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // The guard ends the request at the close of each round and erases its record, so id 1 starts
    // the next round unreported.
    OpGuard op = registry.begin_op(1, c.op);
    if (c.own) registry.set_op_hang_threshold(1, *c.own);
    // One millisecond short of the threshold stays silent; the next millisecond makes them equal,
    // which already counts.
    advance_manual_clock(c.threshold - milliseconds(1));
    EXPECT_TRUE(pass().empty());
    advance_manual_clock(milliseconds(1));
    const std::vector<HangReport> reports = pass();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (HangReport{.source_volume = std::nullopt,
                                      .elapsed = c.threshold,
                                      .idle = c.threshold,
                                      .op_name = c.op,
                                      .ops_in_flight = 1}));
    registry.note_op_progress(1);
    advance_manual_clock(c.threshold * 2);
    EXPECT_TRUE(pass().empty()) << "progress after a report does not re-arm it";
  }
}

TEST_F(HangScan, AnIndexBuildForgivesUpToItsGraceExceptToOpsQueuedOnTheMutex) {
  OpGuard light = registry.begin_op(1, "getUndoState");
  OpGuard queued = registry.begin_op(2, "applyCommand");
  registry.set_op_waiting(2, true);
  // After 40 s the light request is forgiven in full and its idle time is back at 0. The queued
  // one gets no grace, so its 40 s stand against a threshold of 6.
  advance_manual_clock(seconds(40));
  std::vector<HangReport> reports = pass(true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op_name, "applyCommand");
  EXPECT_TRUE(reports[0].waiting_on_mutex && reports[0].index_building);
  EXPECT_EQ(reports[0].ops_in_flight, 2u);
  EXPECT_EQ(reports[0].ops_waiting_on_mutex, 1u);
  EXPECT_EQ(record(1).grace, seconds(40));
  EXPECT_EQ(record(2).grace, seconds(0));

  // The grace goes from 40 to 60 s, its limit, and the idle time restarts for the last time at 60
  // s.
  advance_manual_clock(seconds(20));
  EXPECT_TRUE(pass(true).empty());
  EXPECT_EQ(record(1).grace, seconds(60));
  // Idle time now runs on from 60 s, so the report is due at 66 s: idle 6, elapsed 66. The queued
  // request was reported before and does not return.
  advance_manual_clock(seconds(6) - milliseconds(1));
  EXPECT_TRUE(pass(true).empty()) << "grace exhausted: idle time counts again";
  advance_manual_clock(milliseconds(1));
  reports = pass(true);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].op_name, "getUndoState");
  EXPECT_EQ(reports[0].idle, seconds(6));
  EXPECT_EQ(reports[0].elapsed, seconds(66));
  EXPECT_TRUE(reports[0].index_building);
  EXPECT_FALSE(reports[0].waiting_on_mutex);
}

TEST_F(HangScan, TheNoticeIsSetByABuildWithOpsInFlightAndClearedByAPassWithout) {
  pass(true);
  EXPECT_FALSE(notice) << "nothing queued behind the build";
  OpGuard op = registry.begin_op(1, "getUndoState");
  pass(true);
  EXPECT_TRUE(notice);
  pass(true);
  EXPECT_TRUE(notice);
  pass(false);
  EXPECT_FALSE(notice);
}

TEST_F(HangScan, APoisonedRegistryGivesNothingAndIsLeftAsItIs) {
  OpGuard op = registry.begin_op(1, "getUndoState");
  advance_manual_clock(seconds(60));
  try {
    auto held = registry.records().lock();
    // Unwinding with the lock held is what poisons the registry.
    throw std::runtime_error("a holder unwound");
  } catch (const std::runtime_error&) {
  }
  // The request has been idle for 60 s, yet it is neither reported nor forgiven, and no notice is
  // raised.
  EXPECT_TRUE(pass(true).empty());
  EXPECT_FALSE(notice);
  // Declared after the request's guard and so released before it, which matters because the
  // guard's end locks the same registry.
  auto taken = registry.records().lock_taking_over();
  const InFlightOp& left = taken.guard->at(1);
  EXPECT_FALSE(left.reported);
  EXPECT_EQ(left.grace, seconds(0));
}

TEST(HangThresholdsFromEnvironment, ReadBothVariablesWithTheirDefaults) {
  ::setenv(kHangThresholdVariable, "+9", 1);
  ::setenv(kHeavyHangThresholdVariable, "0", 1);
  // "+9" is read as 9, while "0" falls back to the default of 180. Further down, " 7" with its
  // leading space falls back to 6.
  const HangThresholds read = hang_thresholds();
  EXPECT_EQ(read.normal, seconds(9));
  EXPECT_EQ(read.heavy, seconds(180));
  ::setenv(kHangThresholdVariable, " 7", 1);
  EXPECT_EQ(hang_thresholds().normal, seconds(6));
  ::unsetenv(kHangThresholdVariable);
  ::unsetenv(kHeavyHangThresholdVariable);
}

}  // namespace
}  // namespace vc::observe
