/*
 * Drives OpPhases as a handler does, through run_test_op, which logs each step it reaches so that
 * a test can compare the path taken as well as the reply. A Script supplies the outcomes of the
 * locked steps, the source and the work. Where a test needs something to happen during the
 * operation, it runs the operation on a second thread and waits for a known point before acting.
 */
#include "shell/road/phases.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/scan_kinds.h"
#include "shell/observe/inflight.h"
#include "shell/road/road_testing.h"

namespace vc::road {
namespace {

using commands::resolved;
using std::chrono::seconds;

// A cancellable background scan that reads its source and commits.
constexpr PhaseRow kTestRow{"diarizeSource#prepare", "diarizeSource#commit", ScanKind::Diarize,
                            true, true};

// What a case may vary. The defaults succeed at every step, so a case sets only the member it is
// about.
struct Script {
  std::expected<void, IpcError> prepared = {};
  std::expected<void, IpcError> committed = {};
  std::filesystem::path source = "/no/such/source.wav";  // a local volume: no turn to wait for
  std::function<void(ScanSink&)> work = nullptr;
};

// The test operation, step by step as a handler takes them.
ReplyOutcome run_test_op(const host::AppHandle& app, const Script& script,
                         std::vector<std::string>& ran) {
  OpPhases phases(7, "diarizeSource", app, kTestRow);
  auto prepared = phases.prepare([&](Dispatcher&) {
    ran.emplace_back("prepare");
    return script.prepared;
  });
  if (!prepared) return std::unexpected(prepared.error());
  if (auto admitted = phases.admit(script.source); !admitted) {
    return std::unexpected(admitted.error());
  }
  ScanSink sink = phases.scan_sink(0, nullptr);
  ran.emplace_back("work");
  if (script.work) script.work(sink);
  // Read before end_work takes the sink away. A cancel that arrives after this line no longer
  // stops the commit.
  const bool cancelled = scan_cancelled(sink);
  phases.end_work(std::move(sink));
  if (cancelled) return std::unexpected(scan_cancelled_error(ScanKind::Diarize));
  // The step's own return value becomes the reply, so a refusal here reaches the caller even
  // though the work has finished.
  return phases.commit([&](Dispatcher&) -> ReplyOutcome {
    ran.emplace_back("commit");
    if (!script.committed) return std::unexpected(script.committed.error());
    return replies::Ack{};
  });
}

bool no_scan_registered(const host::AppHandle& app) {
  return shell::shared_state<shell::ScanRegistry>(app).running.lock()->empty();
}

TEST(OpPhases, EachStepsOutcomeDecidesWhatRunsAfterIt) {
  const IpcError refused{IpcErrorCode::NoProjectOpen, "no project is open"};
  const IpcError stale{IpcErrorCode::InvalidCommand, "the transcript changed"};
  const struct {
    Script script;
    ReplyOutcome reply;
    std::vector<std::string> ran;
  } cases[] = {
      {{}, replies::Ack{}, {"prepare", "work", "commit"}},
      {{.prepared = std::unexpected(refused)}, std::unexpected(refused), {"prepare"}},
      // What the work produced is dropped.
      {{.committed = std::unexpected(stale)},
       std::unexpected(stale),
       {"prepare", "work", "commit"}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so a scan left behind by one could not show up in the next.
    RoadFixture f;
    std::vector<std::string> ran;
    EXPECT_EQ(run_test_op(f.app, c.script, ran), c.reply);
    EXPECT_EQ(ran, c.ran);
    // By now the phases are destroyed, so this covers the destructor as well as end_work.
    EXPECT_TRUE(no_scan_registered(f.app));
  }
}

TEST(OpPhases, OtherRequestsRunWhileTheWorkRuns) {
  RoadFixture f;
  std::promise<void> working;
  std::promise<void> release;
  Script script;
  // The future is shared because std::function needs a callable that can be copied, and a plain
  // future would make the lambda move-only.
  script.work = [&, released = release.get_future().share()](ScanSink& sink) {
    // The registry and the sink must hold the same flag, or a cancel made through the registry
    // would not reach the work.
    EXPECT_EQ(shell::shared_state<shell::ScanRegistry>(f.app).running.lock()->at(ScanKind::Diarize),
              sink.cancel);
    working.set_value();
    released.wait();
  };
  std::vector<std::string> ran;
  // The async policy matters: a deferred task would start only at op.get(), and the wait on the
  // next line would never end.
  auto op = std::async(std::launch::async, [&] { return run_test_op(f.app, script, ran); });
  working.get_future().wait();
  // If the work held the dispatcher mutex, this request would block and the release below would
  // never be set, so the test would hang rather than fail.
  EXPECT_EQ(f.request(R"({"id":1,"op":"getUndoState"})"), resolved(std::string(kNoProject)));
  release.set_value();
  EXPECT_EQ(op.get(), ReplyOutcome(replies::Ack{}));
}

TEST(OpPhases, ACancelWhileQueuedForTheSourceAnswersCancelledAndUnregisters) {
  RoadFixture f;
  // A cloud folder's source takes turns; another reader holds the turn.
  Script script;
  script.source = f.root.write("Library/CloudStorage/talk.wav", "RIFF");
  // Takes the turn first and keeps it to the end of the test. The operation must queue under this
  // ticket's key, or the loop below would not see the depth reach 2.
  auto holder = acquire_read_ticket(std::filesystem::canonical(script.source), false, seconds(1),
                                    nullptr, nullptr);
  ASSERT_TRUE(holder);
  std::vector<std::string> ran;
  // The loop below waits for a depth of 2, the holder plus the operation. As admit registers the
  // scan before it queues, the cancel is then sure to find it.
  auto op = std::async(std::launch::async, [&] { return run_test_op(f.app, script, ran); });
  while (read_gate_queue_depth(holder->key()) < 2) std::this_thread::yield();
  EXPECT_TRUE(
      cancel_registered_scan(shell::shared_state<shell::ScanRegistry>(f.app), ScanKind::Diarize));
  // The holder still has the turn here, so the wait was ended by the cancel and not by a turn
  // coming free.
  EXPECT_EQ(op.get(), ReplyOutcome(std::unexpected(IpcError{
                          IpcErrorCode::Cancelled, "speaker identification was cancelled"})));
  // Neither work nor commit was logged: the refusal from admit ended the operation.
  EXPECT_EQ(ran, std::vector<std::string>{"prepare"});
  EXPECT_TRUE(no_scan_registered(f.app));
}

TEST(OpPhases, AnExceptionInALockedStepPoisonsTheDispatcherForTheNextRequest) {
  RoadFixture f;
  OpPhases phases(7, "diarizeSource", f.app, kTestRow);
  // The exception passes through the lock guard inside prepare and reaches the caller unchanged,
  // leaving the mutex poisoned.
  EXPECT_THROW((void)phases.prepare([](Dispatcher&) -> int { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_EQ(f.request(R"({"id":2,"op":"getUndoState"})"),
            resolved(R"({"id":2,"status":"err","error":{"code":"storage","message":"ipc dispatch )"
                     R"(task failed: dispatcher mutex poisoned"}})"));
}

TEST(OpPhases, ALongSourceRaisesTheHangThreshold) {
  // The larger value wins: 7200 s of media beats the 180 s floor, while 10 s does not. Setting the
  // variable to 600 lifts the floor to 600 s, and a missing duration counts as zero.
  const struct {
    std::optional<int64_t> duration_micros;
    const char* variable;
    seconds threshold;
  } cases[] = {
      {int64_t{7200} * 1'000'000, nullptr, seconds(7200)},
      {10'000'000, nullptr, seconds(180)},
      {10'000'000, "600", seconds(600)},
      {std::nullopt, nullptr, seconds(180)},
  };
  for (const auto& c : cases) {
    RoadFixture f;
    if (c.variable) {
      ::setenv(observe::kHeavyHangThresholdVariable, c.variable, 1);
    } else {
      ::unsetenv(observe::kHeavyHangThresholdVariable);
    }
    // The threshold is kept on the in-flight record of operation 7, so this guard must stay alive
    // until the record is read below.
    observe::OpGuard op = observe::begin_op(7, "diarizeSource");
    // This temporary is gone at the end of the statement; it never called admit, so it has no scan
    // to unregister, and the threshold stays on the record.
    OpPhases(7, "diarizeSource", f.app, kTestRow).raise_hang_threshold(c.duration_micros);
    EXPECT_EQ(observe::inflight_registry().records().lock()->at(7).own_threshold, c.threshold);
  }
  ::unsetenv(observe::kHeavyHangThresholdVariable);
}

}  // namespace
}  // namespace vc::road
