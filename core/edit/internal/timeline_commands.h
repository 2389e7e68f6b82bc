// The structural commands of the timeline: cutting words and ranges, striking and
// restoring, blades and heals, deleting and moving clips. Trims, rolls and boundary
// moves are handed on to apply_trim_command.
#pragma once

#include <expected>

#include "core/edit/command.h"
#include "core/edit/edit_error.h"
#include "core/edit/timeline_change.h"

namespace vc {

// Applies one structural command to the working shadow (which must be present),
// appending its restore steps; a refusal may leave the working copy changed.
[[nodiscard]] std::expected<void, EditError> apply_structural_command(
    TimelineChange& change, const StructuralCommand& command);

// A time carried by a command, reduced, with the sign moved to the numerator so
// that comparisons hold. A zero denominator stays, and no grid test passes it.
Rational reduced_command_time(const Rational& t);

}  // namespace vc
