/*
 * Exercises the in-flight registry through a fixture that owns a registry of its own, stands the
 * process clock still and drains the forwarded crash-report messages, so that breadcrumbs, tags
 * and durations can be compared exactly. A typical case begins an operation, steps the clock,
 * drops the guard, then checks what was forwarded and which records are left. Draining empties the
 * list, so a comparison covers just what happened since the one before it. The final case turns to
 * the process-wide registry, because the read gate callables work on that one.
 */
#include "shell/observe/inflight.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/observe/forwarded_testing.h"

namespace vc::observe {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using Strings = std::vector<std::string>;

class InFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switch holds for the whole process and is not undone here; from then on time moves by
    // explicit steps, which makes values such as ran_ms exact. Messages or a threshold variable
    // left by an earlier test would change the results, so both are cleared too.
    use_manual_clock();
    (void)testing::take_forwarded();
    ::unsetenv(kHeavyHangThresholdVariable);
  }

  // A copy of the record, or none.
  std::optional<InFlightOp> record(uint64_t id) {
    // The lock is let go on return, so a test can look at its copy and go on calling registry
    // methods that need the same lock.
    auto held = registry.records().lock();
    const auto found = held->find(id);
    if (found == held->end()) return std::nullopt;
    return found->second;
  }
  size_t record_count() { return registry.records().lock()->size(); }

  // One registry per test, so the test that poisons its registry cannot affect the others.
  InFlightRegistry registry;
};

TEST_F(InFlight, ALightOpLeavesNothingBehindAndIsRecordedOnlyWhileItRuns) {
  {
    OpGuard op = registry.begin_op(1, "getPlaybackClock");
    const std::optional<InFlightOp> rec = record(1);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->op_name, "getPlaybackClock");
    // A new record counts as having just made progress, so idle time is measured from the start
    // until the first progress note.
    EXPECT_EQ(rec->started, rec->last_progress);
    EXPECT_EQ(rec->grace, std::chrono::nanoseconds(0));
    EXPECT_FALSE(rec->own_threshold || rec->reported || rec->waiting_on_mutex);
    EXPECT_EQ(source_volume_label(rec->source_volume), "unset");
  }
  EXPECT_EQ(record_count(), 0u);
  // A light operation forwards neither breadcrumbs nor a busy.ops tag, at its start or at its end.
  EXPECT_EQ(testing::take_forwarded(), Strings{});
}

TEST_F(InFlight, BusyOpsListsTheHeavyOpsSortedWithRunsCounted) {
  // The optionals let reset() end each operation at a chosen moment instead of at the end of the
  // scope.
  std::optional<OpGuard> first(registry.begin_op(1, "transcribe"));
  std::optional<OpGuard> second(registry.begin_op(2, "transcribe"));
  std::optional<OpGuard> light(registry.begin_op(3, "getPlaybackClock"));
  std::optional<OpGuard> video(registry.begin_op(4, "exportVideo"));
  // A heavy start forwards its breadcrumb first, then a tag that already counts the new record:
  // the second transcribe gives "transcribe*2". The list is sorted by name, so exportVideo comes
  // first although it began last.
  EXPECT_EQ(testing::take_forwarded(),
            (Strings{"ipc.op transcribe started {}", "busy.ops=transcribe",
                     "ipc.op transcribe started {}", "busy.ops=transcribe*2",
                     "ipc.op exportVideo started {}", "busy.ops=exportVideo,transcribe*2"}));
  advance_manual_clock(milliseconds(20));
  first.reset();
  video.reset();
  // The tag is worked out after the record is gone: of two transcribe runs one remains, written as
  // the plain name without a count.
  EXPECT_EQ(testing::take_forwarded(),
            (Strings{"ipc.op transcribe finished {\"ran_ms\":20}", "busy.ops=exportVideo,transcribe",
                     "ipc.op exportVideo finished {\"ran_ms\":20}", "busy.ops=transcribe"}));
  second.reset();
  // Still 20 ms, since the clock has not moved since the single step above.
  EXPECT_EQ(testing::take_forwarded(),
            (Strings{"ipc.op transcribe finished {\"ran_ms\":20}", "busy.ops=none"}));
  light.reset();
  EXPECT_EQ(testing::take_forwarded(), Strings{});
}

TEST_F(InFlight, AGuardLeftByAnExceptionOrADroppedTaskStillEndsItsOp) {
  // Unwinding destroys the guard before the exception is caught, so the finished breadcrumb
  // carries the 1234 ms that had passed by then.
  EXPECT_THROW(
      {
        OpGuard op = registry.begin_op(5, "transcribe");
        advance_manual_clock(milliseconds(1234));
        throw std::runtime_error("the worker failed");
      },
      std::runtime_error);
  {
    // A request whose future is dropped before its task ever ran.
    std::packaged_task<void()> task(
        [op = std::make_shared<OpGuard>(registry.begin_op(6, "exportAudio"))] {});
    // The task is never invoked, so the guard captured in its callable lives exactly as long as
    // the task's state. At the end of the block the future goes first, then the task, and with it
    // the guard, 7 ms after the start.
    advance_manual_clock(milliseconds(7));
    std::future<void> dropped = task.get_future();
  }
  EXPECT_EQ(record_count(), 0u);
  EXPECT_EQ(testing::take_forwarded(),
            (Strings{"ipc.op transcribe started {}", "busy.ops=transcribe",
                     "ipc.op transcribe finished {\"ran_ms\":1234}", "busy.ops=none",
                     "ipc.op exportAudio started {}", "busy.ops=exportAudio",
                     "ipc.op exportAudio finished {\"ran_ms\":7}", "busy.ops=none"}));
}

TEST_F(InFlight, TheSettersChangeTheirOwnRecordAndCreateNone) {
  OpGuard op = registry.begin_op(8, "transcribe");
  // The clock stands still, so this is the same instant that begin_op stored.
  const Instant started = monotonic_now();
  advance_manual_clock(seconds(3));
  registry.note_op_progress(8);
  registry.set_op_hang_threshold(8, seconds(200));
  registry.set_op_waiting(8, true);
  const ProjectLocation location = registry.classify_source_volume(8, "/");
  std::optional<InFlightOp> rec = record(8);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->started, started);
  EXPECT_EQ(rec->last_progress, started + seconds(3));
  EXPECT_EQ(rec->own_threshold, seconds(200));
  EXPECT_TRUE(rec->waiting_on_mutex);
  EXPECT_EQ(rec->source_volume, location);
  // Compared with a direct classification rather than a fixed kind, so the result does not depend
  // on how the machine running the test is mounted.
  EXPECT_EQ(location, classify_project_location("/"));

  // Ids that are not registered, and one that ended.
  for (const uint64_t id : {9u, 10u}) {
    // Classification still answers when there is no record to store it on. The count of 1 after
    // the loop shows that none of these calls added a record.
    registry.note_op_progress(id);
    registry.set_op_hang_threshold(id, seconds(1));
    registry.set_op_waiting(id, true);
    EXPECT_EQ(registry.classify_source_volume(id, "/"), location);
  }
  EXPECT_EQ(record_count(), 1u);
}

TEST_F(InFlight, ANewerRecordOfTheSameIdReplacesTheOlderAndTheOlderGuardEndsIt) {
  std::optional<OpGuard> older(registry.begin_op(7, "importMedia"));
  OpGuard newer = registry.begin_op(7, "getPlaybackClock");
  EXPECT_EQ(record(7)->op_name, "getPlaybackClock");
  // A guard knows its record by id alone, so ending the older one removes whatever is stored under
  // 7, here the newer record, although the newer guard is still alive.
  older.reset();
  EXPECT_EQ(record_count(), 0u);
  // A late progress note must look the id up without inserting it, or the ended operation would
  // come back as a record.
  registry.note_op_progress(7);
  EXPECT_EQ(record_count(), 0u);
}

TEST_F(InFlight, APoisonedRegistryIsLeftAloneAndNoErrorReachesTheRequest) {
  // An exception that unwinds past a held lock is what poisons the mutex; the tests below then run
  // against that state.
  EXPECT_THROW(
      {
        auto held = registry.records().lock();
        throw std::runtime_error("a pass failed half way");
      },
      std::runtime_error);
  {
    OpGuard op = registry.begin_op(1, "transcribe");
    registry.note_op_progress(1);
    registry.set_op_hang_threshold(1, seconds(1));
    registry.set_op_waiting(1, true);
    EXPECT_EQ(registry.classify_source_volume(1, "/"), classify_project_location("/"));
    EXPECT_EQ(registry.busy_ops(), "unknown");
  }
  // The breadcrumbs survive the poisoning because the guard itself carries the name and start
  // time. The tag reads "unknown" since the records cannot be consulted, and the run is 0 ms
  // because the clock never moved.
  EXPECT_EQ(testing::take_forwarded(),
            (Strings{"ipc.op transcribe started {}", "busy.ops=unknown",
                     "ipc.op transcribe finished {\"ran_ms\":0}", "busy.ops=unknown"}));
  EXPECT_TRUE(registry.records().poisoned());
}

TEST(HeavyOp, ExactlyTheFourteenNamesAreHeavy) {
  const std::string_view heavy[] = {
      "transcribe",       "importMedia",          "exportAudio",         "exportVideo",
      "analyzeAudio",     "modelDownload",        "diarizeSource",       "auditionAudio",
      "exportTimeline",   "detectReactions",      "measureLoudness",     "getWaveformPeaks",
      "importConnectedAsset", "relinkConnectedAsset",
  };
  for (const std::string_view name : heavy) EXPECT_TRUE(is_heavy_op(name)) << name;
  // Near misses: other case, a character more or fewer, and the empty name. The last view has an
  // explicit length of 11 to include the NUL after the ten letters; built from the pointer alone
  // it would stop there and equal the heavy name.
  const std::string_view light[] = {
      "Transcribe", "transcribeX", "transcrib", "", "getPlaybackClock", "exportvideo",
      "relinkConnectedAssetX", "importConnectedAsseT", std::string_view("transcribe\0", 11),
  };
  for (const std::string_view name : light) EXPECT_FALSE(is_heavy_op(name)) << name;
}

TEST_F(InFlight, TheHangThresholdIsTheHeavyOneOrTheMaterialsLength) {
  struct Case {
    const char* variable;  // null: unset
    int64_t material_micros;
    std::chrono::nanoseconds threshold;
  };
  // 120 s of material is under the default 180 s, so 180 s holds, while 600 s replaces it.
  // 180,000,001 µs wins by a single microsecond, so lengths are not rounded to seconds. A variable
  // of "0" yields the default, not a zero threshold. The last two rows saturate, as neither value
  // fits in 64-bit nanoseconds.
  const Case cases[] = {
      {nullptr, 120'000'000, seconds(180)},
      {nullptr, 600'000'000, seconds(600)},
      {nullptr, 14'400'000'000, seconds(14'400)},
      {nullptr, -5, seconds(180)},
      {nullptr, 180'000'001, std::chrono::microseconds(180'000'001)},
      {"600", 120'000'000, seconds(600)},
      {"0", 0, seconds(180)},
      {"18446744073709551615", 0, std::chrono::nanoseconds::max()},
      {nullptr, INT64_MAX, std::chrono::nanoseconds::max()},
  };
  for (const Case& c : cases) {
    // The variable is set or removed on every turn because the threshold is read from the
    // environment at each call.
    if (c.variable != nullptr) {
      ::setenv(kHeavyHangThresholdVariable, c.variable, 1);
    } else {
      ::unsetenv(kHeavyHangThresholdVariable);
    }
    EXPECT_EQ(hang_threshold_for(c.material_micros), c.threshold)
        << (c.variable ? c.variable : "(unset)") << " " << c.material_micros;
  }
  ::unsetenv(kHeavyHangThresholdVariable);
}

TEST_F(InFlight, TheReadGateCallablesClassifyAndNoteProgressOnTheProcessRegistry) {
  // This record lives in the registry shared by the process; the guard takes it out again when the
  // test ends.
  OpGuard op = begin_op(40, "transcribe");
  advance_manual_clock(seconds(2));
  const GatedVolume gated = read_gate_classifier()(40, "/");
  read_gate_progress_note()(40);
  const ProjectLocation location = classify_project_location("/");
  EXPECT_EQ(gated.file_system, location.file_system_name);
  {
    // The inner block releases this lock before the guard of operation 40 ends, which needs it to
    // remove the record.
    auto held = inflight_registry().records().lock();
    EXPECT_EQ(held->at(40).source_volume, location);
    EXPECT_EQ(held->at(40).last_progress, held->at(40).started + seconds(2));
  }
  const std::pair<SourceVolume, VolumeKind> kinds[] = {
      {SourceVolume::Local, VolumeKind::Local},     {SourceVolume::External, VolumeKind::External},
      {SourceVolume::Network, VolumeKind::Network}, {SourceVolume::Cloud, VolumeKind::Cloud},
      {SourceVolume::Unknown, VolumeKind::Unknown},
  };
  for (const auto& [volume, kind] : kinds) {
    // The file system name passes through unchanged whatever the kind, even in pairs that would
    // not occur together, such as Local with "nfs4".
    EXPECT_EQ(gated_volume({volume, "nfs4"}).kind, kind);
    EXPECT_EQ(gated_volume({volume, "nfs4"}).file_system, "nfs4");
  }
  EXPECT_EQ(source_volume_label(ProjectLocation{SourceVolume::Cloud, std::nullopt}), "cloud");
}

}  // namespace
}  // namespace vc::observe
