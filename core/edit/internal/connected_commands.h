// The connected-clip commands, and the re-anchoring of connected clips after
// their hosts change.
#pragma once

#include <expected>
#include <vector>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/internal/timeline_connected.h"
#include "core/edit/timeline_change.h"

namespace vc {

// Applies one connected command to the working shadow: its own checks, its change,
// then lane resolution, validation of the whole timeline and the video check where
// the command calls for them. A refusal leaves the connected list and the
// connected-id counter as they were.
[[nodiscard]] std::expected<void, EditError> apply_connected_command(
    TimelineChange& change, const ConnectedCommand& command);

// Runs after a command on a timeline that had connected clips. `before` are the
// placements taken before the command: the clips that had a span then keep their
// lanes first. Each clip moves to the clip that now holds its attachment point, or
// goes when none does; then lanes are raised where clips collide.
void reanchor_connected_clips(Timeline& timeline, const std::vector<ConnectedPlacement>& before);

}  // namespace vc
