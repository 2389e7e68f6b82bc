// Applying one command to the working copy of the timeline.
#pragma once

#include <expected>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/timeline_change.h"

namespace vc {

// Changes the working Shadow for the command, or refuses; on a refusal the caller
// drops the working copy.
[[nodiscard]] std::expected<void, EditError> apply_to_timeline(TimelineChange& change,
                                                               const Command& command);

}  // namespace vc
