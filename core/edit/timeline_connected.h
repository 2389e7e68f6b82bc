// Where connected clips fall on the output timeline, and the connected-clip rules
// of timeline validation.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/time_range.h"

namespace vc {

struct ConnectedPlacement {
  ConnectedClipId id = 0;
  uint32_t lane = 0;
  bool host_placed = false;       // the host is on the timeline and not struck
  std::optional<TimeRange> span;  // output time; present only when not empty
  bool operator==(const ConnectedPlacement&) const = default;
};

// One placement per connected clip, in list order. A clip starts at the output
// time of its attachment point and is cut only by the end of the programme.
std::expected<std::vector<ConnectedPlacement>, RationalError> place_connected_clips(
    const Timeline& timeline);

// Over the placements that have a span, pairs (i, j) with i before j in list order
// and `conflict(i, j)` true: the first pair whose spans overlap gives the id of the
// one that starts later, or the larger id on equal starts. Spans that touch do not
// overlap.
std::optional<ConnectedClipId> first_overlapping_pair(
    const std::vector<ConnectedPlacement>& placements,
    const std::function<bool(std::size_t, std::size_t)>& conflict);

// The last step of validate_timeline; assumes the clips already passed theirs.
std::expected<void, TimelineError> validate_connected_clips(const Timeline& timeline);

}  // namespace vc
