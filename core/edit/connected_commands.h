// The connected-clip commands, and the re-anchoring of connected clips after
// their hosts change.
#pragma once

#include <vector>

#include "core/edit/timeline_change.h"
#include "core/edit/timeline_connected.h"

namespace vc {

std::expected<void, EditError> apply_connected_command(TimelineChange& change,
                                                       const ConnectedCommand& command);

// Moves each connected clip back onto the host material it was placed over before
// the change, from the placements taken then.
void reanchor_connected_clips(Timeline& timeline, const std::vector<ConnectedPlacement>& before);

}  // namespace vc
