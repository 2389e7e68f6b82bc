// Trims, rolls, boundary moves and cut-point nudges of the timeline. Nothing is
// clamped: a target past a limit is refused, never moved to the limit.
#pragma once

#include <cstddef>
#include <expected>
#include <vector>

#include "core/edit/timeline_change.h"

namespace vc {

// TrimBoundary, NudgeCutPoint, TrimClipIn, TrimClipOut and RollEdit.
[[nodiscard]] std::expected<void, EditError> apply_trim_command(TimelineChange& change,
                                                                const StructuralCommand& command);

// The earliest time the start of clip `index` may be trimmed to: back over the
// struck run before it in the list, and over removed material up to the nearest
// end of other material in the source (0 when there is none).
Rational lower_trim_limit(const std::vector<ClipRecord>& clips, std::size_t index);

// The latest time the end of clip `index` may be trimmed to: the mirror of
// lower_trim_limit, bounded by the source duration.
Rational upper_trim_limit(const std::vector<ClipRecord>& clips, std::size_t index,
                          const Rational& source_duration);

// Where a boundary move by `by` in `direction` lands: IllegalBoundaryMove when an
// earlier move would pass zero, Arithmetic when the result does not fit.
[[nodiscard]] std::expected<Rational, EditError> boundary_move_target(const Rational& point,
                                                                      const Rational& by,
                                                                      Direction direction);

// Removes every clip but keep_id lying inside the closed swept range. When a removed
// clip starts at `point`, through_edit_out takes its through edit; otherwise it is
// left as the caller set it.
void remove_absorbed_clips(std::vector<ClipRecord>& clips, ClipId keep_id, const TimeRange& swept,
                           const Rational& point, bool& through_edit_out);

}  // namespace vc
