// Lanes of connected clips: raising clips off occupied lanes, the rule that two
// connected videos never play at once, and the lane a new clip is offered
// (pick_free_lane, declared in connected_placement.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/edit/internal/timeline_connected.h"
#include "core/edit/timeline.h"
#include "core/time/time_range.h"

namespace vc {

// A connected clip with a span, as lane resolution walks it.
struct LaneEntry {
  ConnectedClipId id = 0;
  std::size_t position = 0;  // index in the whole placement list, absent ones counted
  bool later_group = false;  // walked after every entry of the first group
  TimeRange span;
  bool operator==(const LaneEntry&) const = default;
};

// One entry per placement with a span; those whose id is not in `earlier` form the
// later group.
std::vector<LaneEntry> lane_entries_by_span_set(const std::vector<ConnectedPlacement>& placements,
                                                const std::unordered_set<ConnectedClipId>& earlier);

// One entry per placement with a span; the edited clip alone forms the later group.
std::vector<LaneEntry> lane_entries_marking_clip(const std::vector<ConnectedPlacement>& placements,
                                                 ConnectedClipId edited);

// Walks the entries by group, then output start, then id, each from its clip's own
// lane upwards to the first lane where no span walked before overlaps it. Lanes
// only go up. `position` indexes `connected`.
void raise_connected_lanes(std::vector<ConnectedClip>& connected, std::vector<LaneEntry> entries);

// Raises the lanes of the timeline's connected clips where they collide, the
// edited clip giving way to all others. A timeline too long to place keeps its
// lanes.
void resolve_connected_lanes(Timeline& timeline, ConnectedClipId edited);

// Over the connected videos with a span, the first pair in list order that plays
// at the same time, on any lanes: the id of the one that starts later, or the
// larger id on equal starts.
std::optional<ConnectedClipId> find_video_card_overlap(const Timeline& timeline);

}  // namespace vc
