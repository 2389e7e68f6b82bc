// Where connected clips fall on the output timeline, and the lane a new one is
// offered.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/edit/timeline.h"
#include "core/time/rational.h"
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
[[nodiscard]] std::expected<std::vector<ConnectedPlacement>, RationalError> place_connected_clips(
    const Timeline& timeline);

// The lowest lane, from 1, on which the candidate appended to the timeline keeps
// it free of lane overlaps; 1 when the candidate breaks another rule, which the
// command that follows reports.
uint32_t pick_free_lane(const Timeline& timeline, const ConnectedClip& candidate);

}  // namespace vc
