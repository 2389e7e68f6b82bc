/*
 * Connects the preview pump worker to the application through two callbacks, one that prepares a
 * standby plan and one that delivers frames. The standby step holds the dispatcher lock only while
 * the request is prepared, and moves the request's parts into a plan after releasing it.
 */
#include "shell/app/pump_start.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "core/ipc/playback_ops.h"
#include "shell/app/shared_states.h"
#include "shell/commands/frame_channel.h"
#include "shell/observe/dispatcher_lock.h"
#include "shell/observe/telemetry.h"

namespace vc::shell {

std::optional<StandbyPlan> pump_standby_step(const host::AppHandle& app) {
  // Declared outside the try so that it outlives the lock.
  std::optional<PreviewFrameRequest> request;
  try {
    auto held = observe::lock_dispatcher_quiet(dispatcher_mutex(app), "standby#prepare");
    request = prepare_preview_standby(*held);
    observe::release_dispatcher_lock(std::move(held));
  } catch (const InternalError& error) {
    // Thrown out of the worker's thread, it would end the process.
    fmt::print(stderr, "[canvas_play] standby step failed: {}\n", error.what());
    observe::capture_internal_error(error.what());
    // The worker sees the same empty result as when there is nothing to prepare.
    return std::nullopt;
  }
  if (!request) return std::nullopt;
  return StandbyPlan{std::move(request->preview), std::move(request->source),
                     std::move(request->render_plan), request->position, request->frame_seq};
}

PumpWorkerState start_pump_worker(const host::AppHandle& app) {
  return spawn_pump_worker(
      [app] { return pump_standby_step(app); },
      [app](FrameMessage frame) { commands::pump_deliver_frame(app, std::move(frame)); });
}

}  // namespace vc::shell
