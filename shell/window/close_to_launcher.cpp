/*
 * Decides whether a close of the main window passes or waits for the front-end, and makes sure a
 * held one is settled once. request_close_to_launcher stores a number as pending, holds the
 * request, emits the number and starts the timer. The answer, the time-out and both failure paths
 * then go through take_pending, and only the one that clears the number may act. The window is
 * destroyed by a task posted to the main thread, since the time-out runs on its own thread.
 */
#include "shell/window/close_to_launcher.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "core/base/poison_mutex.h"
#include "core/base/thread_name.h"
#include "shell/menu/menu_state.h"
#include "shell/observe/hang_watchdog.h"
#include "shell/observe/monotonic_clock.h"

namespace vc::window {

namespace {

PoisonMutex<CloseRequestState>& state_mutex() {
  // Never destroyed: a timer thread may still fire while the process exits.
  static auto* const state = new PoisonMutex<CloseRequestState>("close request state poisoned");
  return *state;
}

// Plain values only, so a holder that unwound left nothing half changed.
PoisonMutex<CloseRequestState>::Guard lock_state() {
  return state_mutex().lock_taking_over().guard;
}

// Clears `seq` when it is the one pending; true then.
bool take_pending(uint64_t seq) {
  auto state = lock_state();
  // Comparing and clearing happen under one lock, so of two threads holding the same number only
  // one gets true. An empty pending equals no number, not even 0.
  if (state->pending != seq) return false;
  state->pending.reset();
  return true;
}

void close_if_pending(const host::AppHandle& app, uint64_t seq) {
  if (take_pending(seq)) close_main_window(app);
}

}  // namespace

CloseRequestState close_request_state() {
  return *lock_state();
}

std::expected<void, std::string> start_close_ack_thread(const host::AppHandle& app, uint64_t seq) {
  // The thread outlives this call, so it takes its own copies of app and seq.
  return start_detached_thread("close-to-launcher-timeout",
                               [app, seq] { run_close_ack_timer(app, seq); });
}

void request_close_to_launcher(const host::AppHandle& app, const host::CloseRequest& request,
                               const StartCloseAckTimer& start_timer) {
  std::optional<uint64_t> seq;
  {
    auto state = lock_state();
    // A close while one is pending goes through, and cancels that one.
    const bool was_pending = std::exchange(state->pending, std::nullopt).has_value();
    // With the editor showing, a first close gets number 1 and is held. A second one clears the 1
    // above and leaves seq empty, so it passes, and a late answer to 1 finds nothing.
    if (!was_pending && state->editor_showing) {
      seq = ++state->counter;
      state->pending = seq;
    }
  }
  if (!seq) return;
  request.hold();
  if (auto sent = app.emit(kCloseRequestedEvent, std::to_string(*seq)); !sent) {
    fmt::print(stderr, "[shell close] failed to emit the close request: {}; closing\n",
               sent.error());
    close_if_pending(app, *seq);
    return;
  }
  if (auto started = start_timer(app, *seq); !started) {
    fmt::print(stderr, "[shell close] failed to start the ack timer: {}; closing\n",
               started.error());
    // The front-end may have answered since the emit; then nothing is pending and its decision
    // stands.
    close_if_pending(app, *seq);
  }
}

void ack_close_to_launcher(const host::AppHandle& app, uint64_t seq, bool keep_window) {
  // take_pending comes first so that an answer that keeps the window also clears the number;
  // otherwise the timer would still close it.
  if (take_pending(seq) && !keep_window) close_main_window(app);
}

void set_close_to_launcher(const host::AppHandle& app, bool editor_showing) {
  // The guard is a temporary and unlocks at the end of this statement, before the menu call.
  lock_state()->editor_showing = editor_showing;
  menu::enable_projects_menu_item(app);
}

void close_main_window(const host::AppHandle& app) {
  auto posted = app.run_on_main_thread([app] { destroy_main_window(app); });
  if (!posted) {
    fmt::print(stderr, "[shell close] failed to marshal the window close: {}\n", posted.error());
  }
}

void destroy_main_window(const host::AppHandle& app) {
  std::optional<host::WindowHandle> window = app.window(kMainWindow);
  // The window may have gone between the posting and the run of this task.
  if (!window) return;
  if (auto destroyed = window->destroy(); !destroyed) {
    fmt::print(stderr, "[shell close] failed to destroy the main window: {}\n", destroyed.error());
  }
}

void run_close_ack_timer(const host::AppHandle& app, uint64_t seq) {
  observe::sleep_on_clock(kCloseAckTimeout);
  close_ack_timed_out(app, seq);
}

void close_ack_timed_out(const host::AppHandle& app, uint64_t seq) {
  if (!take_pending(seq)) return;
  observe::report_close_ack_timeout(kCloseAckTimeout);
  close_main_window(app);
}

}  // namespace vc::window
