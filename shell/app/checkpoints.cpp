/*
 * Runs checkpoints of the open project under the dispatcher mutex, from a detached polling thread
 * and at shutdown. The polling thread sleeps, then runs one idle round, for as long as the process
 * lives. The two paths treat a poisoned mutex differently: an idle round gives up, while shutdown
 * takes the lock regardless and also closes the session.
 */
#include "shell/app/checkpoints.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

#include "core/base/env.h"
#include "core/base/thread_name.h"
#include "core/ipc/session.h"
#include "shell/app/shared_states.h"
#include "shell/observe/dispatcher_lock.h"

namespace vc::shell {

std::chrono::seconds idle_checkpoint_poll_interval() {
  const std::optional<uint64_t> secs =
      env_unsigned<uint64_t>("VELLUMCAST_IDLE_CHECKPOINT_POLL_SECS");
  // A number of seconds a duration cannot hold is as good as never.
  if (!secs || *secs == 0) return kDefaultIdleCheckpointPoll;
  // With a 64-bit signed count, a value above 9223372036854775807 would turn negative in the cast,
  // so it is cut to that maximum first.
  constexpr uint64_t kMost = static_cast<uint64_t>(std::chrono::seconds::max().count());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(*secs, kMost)));
}

void idle_checkpoint_round(const host::AppHandle& app) {
  std::optional<DispatcherMutex::Guard> locked = dispatcher_mutex(app).lock_unless_poisoned();
  if (!locked) return;
  auto held =
      observe::track_dispatcher_holder<Dispatcher>(std::move(*locked), kIdleCheckpointHolder);
  // A failure is not fatal: the lock is released as usual and the polling thread comes back after
  // the next interval.
  if (auto checked = checkpoint_project_if_idle(*held); !checked) {
    fmt::print(stderr, "[idle-checkpoint] checkpoint failed: {}\n", checked.error().message);
  }
  observe::release_dispatcher_lock(std::move(held));
}

std::expected<void, std::string> start_idle_checkpoint(const host::AppHandle& app,
                                                       std::chrono::seconds interval) {
  try {
    // The thread outlives this call, so it copies the handle instead of keeping the reference. The
    // catch below covers only a thread that could not be started.
    std::thread([app, interval] {
      set_current_thread_name("idle-checkpoint");
      for (;;) {
        std::this_thread::sleep_for(interval);
        idle_checkpoint_round(app);
      }
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

void shutdown_checkpoint(const host::AppHandle& app) {
  auto held = observe::lock_dispatcher_named(dispatcher_mutex(app), kShutdownCheckpointHolder);
  if (auto checked = checkpoint_project(*held); !checked) {
    fmt::print(stderr, "[shell shutdown] checkpoint failed: {}\n", checked.error().message);
  }
  // Closing comes after the checkpoint, which needs the session. A later call finds no project and
  // is harmless.
  close_session(*held);
  observe::release_dispatcher_lock(std::move(held));
}

}  // namespace vc::shell
