/*
 * Puts the shell's shared states into the application handle, which finds them again by type.
 * spawn_blocking relies on BlockingJobs, which configure_shell registers separately once the pools
 * exist.
 */
#include "shell/app/shared_states.h"

#include <cstdio>
#include <cstdlib>

#include "shell/observe/dispatcher_lock.h"

namespace vc::shell {

void register_shared_states(host::AppHandle& app) {
  app.manage(std::make_shared<DispatcherMutex>(std::string(observe::kDispatcherPoisoned)));
  app.manage(std::make_shared<FrameChannelState>());
  app.manage(new_frame_flow(FrameFlowClock::now()));
  app.manage(std::make_shared<ScanRegistry>());
  app.manage(std::make_shared<ScrubSupersede>());
}

void spawn_blocking(const host::AppHandle& app, host::Job job) {
  shared_state<BlockingJobs>(app).pool->spawn(std::move(job));
}

DispatcherMutex& dispatcher_mutex(const host::AppHandle& app) {
  const std::shared_ptr<DispatcherMutex> mutex = app.state<DispatcherMutex>();
  if (!mutex) {
    // Ends the process instead of throwing as shared_state does, so callers need no error path for
    // a state that start-up registers.
    std::fputs("[shell] the dispatcher state is not registered\n", stderr);
    std::abort();
  }
  // The registry keeps it for the application's life.
  return *mutex;
}

}  // namespace vc::shell
