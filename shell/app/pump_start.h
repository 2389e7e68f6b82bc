// The preview pump worker as set-up starts it: its standby step takes the
// dispatcher mutex ("standby#prepare") for one standby preparation, and its
// frames go over the page's frame channel.
#pragma once

#include <optional>

#include "core/playback/pump_worker.h"
#include "shell/host/app.h"

namespace vc::shell {

// The open project's standby plan, or none. A poisoned dispatcher mutex is
// filed as an internal error and primes nothing: the worker goes on.
std::optional<StandbyPlan> pump_standby_step(const host::AppHandle& app);

// Spawns the worker with the standby step and commands::pump_deliver_frame,
// each holding its own clone of the handle.
[[nodiscard]] PumpWorkerState start_pump_worker(const host::AppHandle& app);

}  // namespace vc::shell
