/*
 * Exercises idle and shutdown checkpoints on a real project file, using the size of its
 * write-ahead log as the measure: above 0 while edits are pending, 0 once they are folded in. The
 * fixture opens a project through dispatch and starts each test with an empty log; tests then
 * edit, run rounds directly or through the thread, and look at the log, the session and the
 * recorded lock holder. Further tests cover the poll variable and the path from a signal to the
 * exit.
 */
#include "shell/app/checkpoints.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/base/temp_dir_testing.h"
#include "core/ipc/dispatcher.h"
#include "core/ipc/event_sink.h"
#include "core/ipc/reply.h"
#include "core/ipc/request.h"
#include "core/ipc/session.h"
#include "core/json/node.h"
#include "core/project/sqlite.h"
#include "shell/app/interrupt.h"
#include "shell/app/shared_states.h"
#include "shell/app/shell.h"
#include "shell/host/fake/fake_host.h"
#include "shell/observe/dispatcher_lock.h"
#include "tools/vc-engine/fixture_project.h"

namespace vc::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWords =
    R"({"media":"talk.wav","duration_micros":4000000,"has_video":false,
  "words":[{"text":"one","start":{"num":0,"den":1},"end":{"num":1,"den":2}},
           {"text":"two","start":{"num":1,"den":1},"end":{"num":3,"den":2}}]})";

// A vc-fixture project open in the dispatcher of a fake application, edited
// through dispatch as the front-end would.
class Checkpoints : public ::testing::Test {
 protected:
  // The working folder must change before the request, which names the project by a relative path.
  Checkpoints() {
    register_shared_states(app);
    app.seal();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(make_fixture_project(project(), kWords));
    request(R"({"id":1,"op":"openProject","path":"talk.vellumcast"})");
    // What opening wrote is folded in, so that only the test's edits are pending.
    EXPECT_TRUE(checkpoint_project(*dispatcher_mutex(app).lock()));
  }
  // Closes the project and leaves the folder while it still exists: dir is the first member, so it
  // is destroyed last. A polling thread left over from a test then finds no open project.
  ~Checkpoints() override {
    shutdown_checkpoint(app);
    std::filesystem::current_path(before);
  }

  std::filesystem::path project() const { return dir / "talk.vellumcast"; }
  // Takes the dispatcher lock itself, so the caller must not hold it. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void request(std::string_view json) {
    auto request = decode_ipc_request(*parse_value(json));
    ASSERT_TRUE(request) << request.error();
    RecordingEventSink sink;
    auto dispatcher = dispatcher_mutex(app).lock();
    const DispatchResult result = dispatch(*dispatcher, std::move(*request), sink);
    ASSERT_TRUE(result.outcome) << json << ": " << result.outcome.error().message;
  }
  // Strikes a word and takes it back, in turn.
  void edit() {
    if (edits++ % 2 == 0) {
      request(
          R"({"id":3,"op":"applyCommand","command":{"kind":"DeleteWords","words":[1]},"origin":"text"})");
    } else {
      request(R"({"id":4,"op":"undo"})");
    }
  }
  // A missing log counts as 0, as SQLite may delete it when the last connection closes. A
  // checkpoint that copied pages without truncating the log would leave its size unchanged and
  // fail these tests.
  uintmax_t wal_bytes() const {
    std::error_code none;
    const uintmax_t size = std::filesystem::file_size(project().string() + "-wal", none);
    return none ? 0 : size;
  }
  bool project_open() { return dispatcher_mutex(app).lock()->session.has_value(); }
  // The exception unwinds through the held guard, and that is what marks the mutex as poisoned.
  void poison() {
    try {
      auto held = dispatcher_mutex(app).lock();
      throw std::runtime_error("a job failed inside");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(dispatcher_mutex(app).poisoned());
  }

  vc::testing::TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  std::shared_ptr<host::FakeHost> host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  int edits = 0;
};

TEST_F(Checkpoints, AnEditThenAQuietRoundIsCheckpointed) {
  ASSERT_EQ(wal_bytes(), 0u);
  edit();
  ASSERT_GT(wal_bytes(), 0u);
  idle_checkpoint_round(app);
  EXPECT_GT(wal_bytes(), 0u) << "the first round after an edit only notes it";
  idle_checkpoint_round(app);
  EXPECT_EQ(wal_bytes(), 0u);
  EXPECT_TRUE(project_open());
}

// Each of the four rounds finds a new edit and only notes it; the undo in the second and fourth
// counts as an edit too. The fifth round finds nothing new and checkpoints.
TEST_F(Checkpoints, EditsBetweenRoundsHoldItOff) {
  for (int round = 0; round < 4; ++round) {
    edit();
    idle_checkpoint_round(app);
    EXPECT_GT(wal_bytes(), 0u) << round;
  }
  idle_checkpoint_round(app);
  EXPECT_EQ(wal_bytes(), 0u);
}

// The thread itself, polling each second: not before a whole quiet second.
TEST_F(Checkpoints, ThePollThreadCheckpointsAfterAWholeQuietInterval) {
  // The thread sleeps before its first round. With the edit made soon after the start, the round
  // at about 1 s notes it and the one at about 2 s checkpoints.
  ASSERT_TRUE(start_idle_checkpoint(app, 1s));
  edit();
  const auto edited = std::chrono::steady_clock::now();
  // The limit only stops a hang.
  while (wal_bytes() > 0 && std::chrono::steady_clock::now() - edited < 60s) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(wal_bytes(), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - edited, 1s);
}

TEST_F(Checkpoints, WithoutAProjectARoundOnlyLocksAndReleases) {
  shutdown_checkpoint(app);
  ASSERT_FALSE(project_open());
  idle_checkpoint_round(app);
  // No recorded holder means the round gave its lock back.
  EXPECT_FALSE(observe::dispatcher_holder_snapshot());
  EXPECT_FALSE(dispatcher_mutex(app).poisoned());
  EXPECT_FALSE(project_open());
}

TEST_F(Checkpoints, APoisonedDispatcherIsSkippedIdleAndTakenOverAtShutdown) {
  edit();
  poison();
  // Two rounds would be enough to checkpoint a healthy dispatcher, so a log that is still full
  // shows that both were skipped.
  idle_checkpoint_round(app);
  idle_checkpoint_round(app);
  EXPECT_GT(wal_bytes(), 0u);
  ::testing::internal::CaptureStderr();
  shutdown_checkpoint(app);
  // The exact match also rules out a line about a failed checkpoint.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dispatcher] 'shutdownCheckpoint' recovering a poisoned dispatcher mutex\n");
  EXPECT_EQ(wal_bytes(), 0u);
  // Takes the lock over, since the mutex was poisoned earlier in this test.
  EXPECT_FALSE(dispatcher_mutex(app).lock_taking_over().guard->session.has_value());
}

TEST_F(Checkpoints, AFailedShutdownCheckpointStillClosesTheProject) {
  edit();
  // Another connection holding the write lock, so the checkpoint cannot finish.
  auto other = SqliteConnection::open(project(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other);
  // IMMEDIATE takes the write lock at once, without waiting for a first write. The connection
  // stays open past the shutdown call, so the lock is held throughout it.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  ::testing::internal::CaptureStderr();
  shutdown_checkpoint(app);
  // rfind from position 0 matches only at the start; the error text after the prefix is left open.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr().rfind("[shell shutdown] checkpoint failed: ", 0),
      0u);
  EXPECT_FALSE(project_open());
}

TEST(CheckpointPoll, TheIntervalFromTheVariable) {
  struct Case {
    const char* text;
    std::chrono::seconds interval;
  };
  // 18446744073709551616 is 2^64, one more than uint64_t holds, so it is rejected and gives the
  // default instead of being capped. A null text stands for an unset variable.
  const Case cases[] = {
      {nullptr, 3s},    {"", 3s},   {"+", 3s}, {"-1", 3s},
      {" 5", 3s},       {"5s", 3s}, {"0", 3s}, {"18446744073709551616", 3s},
      {"\xd9\xa3", 3s}, {"+7", 7s}, {"7", 7s},
  };
  for (const Case& c : cases) {
    if (c.text == nullptr) {
      unsetenv("VELLUMCAST_IDLE_CHECKPOINT_POLL_SECS");
    } else {
      setenv("VELLUMCAST_IDLE_CHECKPOINT_POLL_SECS", c.text, 1);
    }
    EXPECT_EQ(idle_checkpoint_poll_interval(), c.interval) << (c.text ? c.text : "(unset)");
  }
  // The environment belongs to the whole process, so later tests must not inherit the last case.
  unsetenv("VELLUMCAST_IDLE_CHECKPOINT_POLL_SECS");
}

// An interrupt: one checkpoint with the project, then the exit's two without
// it, and an exit with status 0 through the loop.
TEST_F(Checkpoints, AnInterruptCheckpointsClosesAndExitsWithZero) {
  edit();
  // The watcher thread is detached and outlives the fixture, so the callback owns a copy of the
  // handle instead of reaching it through this.
  ASSERT_TRUE(watch_interrupts([app = app] { on_console_interrupt(app, {}); }));
  ASSERT_EQ(raise(SIGTERM), 0);
  // The limit only stops a hang.
  for (int i = 0; i < 6000 && !host->exit_code(); ++i) std::this_thread::sleep_for(10ms);
  // The handler requests the exit only after its checkpoint, so once the code is visible the log
  // and session can be checked without further waiting.
  EXPECT_EQ(host->exit_code(), 0);
  EXPECT_EQ(wal_bytes(), 0u);
  EXPECT_FALSE(project_open());
  on_run_event(app, host::RunEvent::ExitRequested);
  on_run_event(app, host::RunEvent::Exit);
  EXPECT_FALSE(project_open());
  EXPECT_FALSE(observe::dispatcher_holder_snapshot());
}

// With the loop gone, the interrupt cleans up and ends the process itself.
TEST(InterruptDeathTest, WithTheLoopGoneItCleansUpAndExitsWithZero) {
  // GoogleTest runs suites whose names end in DeathTest first, so the child is forked before the
  // other tests here start their detached threads.
  auto host = std::make_shared<host::FakeHost>();
  host::AppHandle app{host};
  register_shared_states(app);
  // With the loop stopped, the exit request is turned down, which sends the handler on to its
  // clean-up and _Exit.
  host->stop_main();
  EXPECT_EXIT(on_console_interrupt(app, [] { std::fputs("cleaned up\n", stderr); }),
              ::testing::ExitedWithCode(0), "cleaned up");
}

}  // namespace
}  // namespace vc::shell
