// Connected clips with their spans, and the connected-clip rules of timeline
// validation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/edit/connected_placement.h"
#include "core/edit/timeline.h"
#include "core/time/time_range.h"

namespace vc {

// The first clip with each id, struck or not.
std::unordered_map<ClipId, const ClipRecord*> clips_by_id(const std::vector<ClipRecord>& clips);

// A connected clip that has a span. Borrows the clip from its list.
struct ConnectedSpan {
  const ConnectedClip* connected = nullptr;
  TimeRange span;
};

// The connected clips whose placement has a span, in list order; walks both lists
// together and stops at the end of the shorter.
std::vector<ConnectedSpan> connected_clips_with_spans(
    const std::vector<ConnectedClip>& connected, const std::vector<ConnectedPlacement>& placements);

// One span in a pairwise check; only spans of the same group can conflict.
struct OverlapEntry {
  ConnectedClipId id = 0;
  uint32_t group = 0;
  TimeRange span;  // not empty
};

// Over pairs (i, j) of entries with i before j in the list and the same group, the
// first pair in that order whose spans overlap gives the id of the one that starts
// later, or the larger id on equal starts. Spans that touch do not overlap. Found
// by one sweep in start order rather than by trying every pair.
std::optional<ConnectedClipId> first_overlapping_pair(const std::vector<OverlapEntry>& entries);

// The last step of validate_timeline; assumes the clips already passed theirs.
[[nodiscard]] std::expected<void, TimelineError> validate_connected_clips(const Timeline& timeline);

}  // namespace vc
