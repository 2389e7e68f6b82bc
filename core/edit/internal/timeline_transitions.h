// Crossfades at seams and clip tails, and clip zoom.
#pragma once

#include "core/edit/timeline_change.h"

namespace vc {

[[nodiscard]] std::expected<void, EditError> apply_transition_command(
    TimelineChange& change, const TransitionCommand& command);

[[nodiscard]] std::expected<void, EditError> apply_framing_command(TimelineChange& change,
                                                                   const FramingCommand& command);

}  // namespace vc
