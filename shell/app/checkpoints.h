// Folding the open project's write-ahead log back into its file: on the
// "idle-checkpoint" thread once the project has been quiet for a whole poll
// interval, and at shutdown (each exit request, the loop's end and an
// interrupt), after which the project is closed. Both hold the dispatcher
// mutex under their own holder label, as an engine operation would.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "shell/host/app.h"

namespace vc::shell {

inline constexpr std::string_view kIdleCheckpointHolder = "idleCheckpoint";
inline constexpr std::string_view kShutdownCheckpointHolder = "shutdownCheckpoint";
inline constexpr std::chrono::seconds kDefaultIdleCheckpointPoll{3};

// VELLUMCAST_IDLE_CHECKPOINT_POLL_SECS: whole seconds ("+" and digits only);
// anything else, or 0, gives 3 s.
std::chrono::seconds idle_checkpoint_poll_interval();

// One round: a poisoned dispatcher is skipped; a failure is logged as
// "[idle-checkpoint] checkpoint failed: <error>".
void idle_checkpoint_round(const host::AppHandle& app);

// The thread "idle-checkpoint", never joined: a round after each interval.
[[nodiscard]] std::expected<void, std::string> start_idle_checkpoint(const host::AppHandle& app,
                                                                     std::chrono::seconds interval);

// Checkpoints the open project, even over a poisoned dispatcher, then closes
// it whatever the checkpoint gave; "[shell shutdown] checkpoint failed:
// <error>" on failure.
void shutdown_checkpoint(const host::AppHandle& app);

}  // namespace vc::shell
