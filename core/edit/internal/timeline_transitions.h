// Crossfades at seams and clip tails, and clip zoom.
#pragma once

#include "core/edit/timeline_change.h"

namespace vc {

std::expected<void, EditError> apply_transition_command(TimelineChange& change,
                                                        const TransitionCommand& command);

std::expected<void, EditError> apply_framing_command(TimelineChange& change,
                                                     const FramingCommand& command);

}  // namespace vc
