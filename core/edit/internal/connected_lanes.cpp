#include "core/edit/internal/connected_lanes.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <variant>

namespace vc {

namespace {

constexpr uint32_t kTopLane = std::numeric_limits<uint32_t>::max();

// The spans given to each lane so far. The spans of one lane never overlap, so
// kept by start they are also ordered by end, and only the last span starting
// before a range's end can reach into it.
class LaneOccupancy {
 public:
  bool taken(uint32_t lane, const TimeRange& span) const {
    auto found = lanes_.find(lane);
    if (found == lanes_.end()) return false;
    const std::map<Rational, Rational>& spans = found->second;
    auto after = spans.lower_bound(span.end);
    if (after == spans.begin()) return false;
    return std::prev(after)->second > span.start;
  }

  void give(uint32_t lane, const TimeRange& span) { lanes_[lane].emplace(span.start, span.end); }

 private:
  std::unordered_map<uint32_t, std::map<Rational, Rational>> lanes_;  // start to end
};

template <class InLaterGroup>
std::vector<LaneEntry> lane_entries(const std::vector<ConnectedPlacement>& placements,
                                    InLaterGroup in_later_group) {
  std::vector<LaneEntry> entries;
  entries.reserve(placements.size());
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const ConnectedPlacement& p = placements[i];
    if (p.span) entries.push_back({p.id, i, in_later_group(p.id), *p.span});
  }
  return entries;
}

}  // namespace

std::vector<LaneEntry> lane_entries_by_span_set(
    const std::vector<ConnectedPlacement>& placements,
    const std::unordered_set<ConnectedClipId>& earlier) {
  return lane_entries(placements, [&](ConnectedClipId id) { return !earlier.contains(id); });
}

std::vector<LaneEntry> lane_entries_marking_clip(const std::vector<ConnectedPlacement>& placements,
                                                 ConnectedClipId edited) {
  return lane_entries(placements, [&](ConnectedClipId id) { return id == edited; });
}

void raise_connected_lanes(std::vector<ConnectedClip>& connected, std::vector<LaneEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const LaneEntry& a, const LaneEntry& b) {
    return std::tie(a.later_group, a.span.start, a.id, a.position) <
           std::tie(b.later_group, b.span.start, b.id, b.position);
  });
  LaneOccupancy occupancy;
  for (const LaneEntry& entry : entries) {
    uint32_t& lane = connected[entry.position].lane;
    while (lane < kTopLane && occupancy.taken(lane, entry.span)) ++lane;
    // No lane above the top one: a clip left there stays where it is.
    if (!occupancy.taken(lane, entry.span)) occupancy.give(lane, entry.span);
  }
}

void resolve_connected_lanes(Timeline& timeline, ConnectedClipId edited) {
  auto placements = place_connected_clips(timeline);
  if (!placements) return;
  raise_connected_lanes(timeline.connected, lane_entries_marking_clip(*placements, edited));
}

std::optional<ConnectedClipId> find_video_card_overlap(const Timeline& timeline) {
  auto placements = place_connected_clips(timeline);
  if (!placements) return std::nullopt;
  std::vector<OverlapEntry> videos;
  for (const ConnectedSpan& s : connected_clips_with_spans(timeline.connected, *placements)) {
    if (std::holds_alternative<ConnectedVideo>(s.connected->content)) {
      videos.push_back({s.connected->id, 0, s.span});
    }
  }
  return first_overlapping_pair(videos);
}

// The timeline is validated once with the candidate on lane 1. Only a lane
// overlap depends on the lane, and it can be cleared only by a lane that none of
// the spans the candidate overlaps is on.
uint32_t pick_free_lane(const Timeline& timeline, const ConnectedClip& candidate) {
  Timeline trial = timeline;
  trial.connected.push_back(candidate);
  trial.connected.back().lane = 1;
  auto valid = validate_timeline(trial);
  if (valid || valid.error().kind != TimelineErrorKind::ConnectedLaneOverlap) return 1;
  // The lane step ran, so the clips can be placed.
  auto placements = place_connected_clips(trial);
  if (!placements || !placements->back().span) return 1;
  const TimeRange& span = *placements->back().span;
  std::vector<uint32_t> taken;
  for (std::size_t i = 0; i + 1 < placements->size(); ++i) {
    const ConnectedPlacement& other = (*placements)[i];
    if (other.span && overlaps(*other.span, span)) taken.push_back(other.lane);
  }
  std::sort(taken.begin(), taken.end());
  uint32_t lane = 1;
  for (uint32_t t : taken) {
    if (t > lane) break;
    if (t == lane && lane < kTopLane) ++lane;
  }
  return lane;
}

}  // namespace vc
