// Trims, rolls, boundary moves and cut-point nudges of the timeline.
#pragma once

#include "core/edit/timeline_change.h"

namespace vc {

// TrimBoundary, NudgeCutPoint, TrimClipIn, TrimClipOut and RollEdit.
std::expected<void, EditError> apply_trim_command(TimelineChange& change,
                                                  const StructuralCommand& command);

}  // namespace vc
