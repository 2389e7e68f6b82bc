// The connected-clip rules of timeline validation.
#include "core/edit/internal/timeline_connected.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

constexpr uint16_t kFrameLimit = 10000;

std::unexpected<TimelineError> fail(TimelineErrorKind kind, ConnectedClipId id) {
  return std::unexpected(TimelineError{kind, id.value});
}

bool frame_in_safe_box(const ConnectedFrame& frame) {
  return frame.cx <= kFrameLimit && frame.cy <= kFrameLimit && frame.size >= 1 &&
         frame.size <= kFrameLimit;
}

// The rules of one connected clip, in their fixed order.
[[nodiscard]] std::expected<void, TimelineError> check_connected(
    const ConnectedClip& connected, const std::unordered_map<ClipId, const ClipRecord*>& clips,
    std::unordered_set<ConnectedClipId>& seen) {
  using enum TimelineErrorKind;
  const ConnectedClipId id = connected.id;
  if (!seen.insert(id).second) return fail(ConnectedDuplicateId, id);
  auto host = clips.find(connected.clip);
  if (host == clips.end()) return fail(ConnectedUnknownClip, id);
  // An `at` with a bad sign or denominator cannot be placed; NotReduced reports it.
  if (has_valid_signs(connected.at) &&
      !(host->second->source_in <= connected.at && connected.at < host->second->source_out)) {
    return fail(ConnectedOutsideClip, id);
  }
  if (connected.duration.num <= 0) return fail(ConnectedEmpty, id);
  if (!is_valid_reduced(connected.at)) return fail(ConnectedNotReduced, id);
  if (!is_on_tick_grid(connected.at)) return fail(ConnectedOffTickGrid, id);
  if (!is_valid_reduced(connected.duration)) return fail(ConnectedNotReduced, id);
  if (!is_on_tick_grid(connected.duration)) return fail(ConnectedOffTickGrid, id);
  if (connected.lane == 0) return fail(ConnectedOnStoryline, id);
  if (!frame_in_safe_box(connected.frame)) return fail(ConnectedBadFrame, id);
  return {};
}

ConnectedClipId later_of(const OverlapEntry& a, const OverlapEntry& b) {
  if (a.span.start == b.span.start) return std::max(a.id, b.id);
  return a.span.start < b.span.start ? b.id : a.id;
}

// A span still open in the sweep; the heap keeps the one that ends first on top.
struct OpenSpan {
  Rational end;
  std::size_t position;
  bool operator>(const OpenSpan& other) const { return end > other.end; }
};

}  // namespace

std::unordered_map<ClipId, const ClipRecord*> clips_by_id(const std::vector<ClipRecord>& clips) {
  std::unordered_map<ClipId, const ClipRecord*> by_id;
  by_id.reserve(clips.size());
  for (const ClipRecord& clip : clips) by_id.try_emplace(clip.id, &clip);
  return by_id;
}

std::vector<ConnectedSpan> connected_clips_with_spans(
    const std::vector<ConnectedClip>& connected,
    const std::vector<ConnectedPlacement>& placements) {
  std::vector<ConnectedSpan> with_spans;
  const std::size_t count = std::min(connected.size(), placements.size());
  with_spans.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (placements[i].span) with_spans.push_back({&connected[i], *placements[i].span});
  }
  return with_spans;
}

// Walking each group in start order, a span overlaps exactly the spans still open
// when it arrives. Of those pairs the first in list order is the one with the
// lowest open position, so the sweep keeps the open positions ordered.
std::optional<ConnectedClipId> first_overlapping_pair(const std::vector<OverlapEntry>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const OverlapEntry& x = entries[a];
    const OverlapEntry& y = entries[b];
    if (x.group != y.group) return x.group < y.group;
    if (const auto by_start = x.span.start <=> y.span.start; by_start != 0) return by_start < 0;
    return a < b;
  });

  std::optional<std::pair<std::size_t, std::size_t>> first;
  std::set<std::size_t> open;
  std::priority_queue<OpenSpan, std::vector<OpenSpan>, std::greater<>> ends;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t position = order[k];
    const OverlapEntry& entry = entries[position];
    if (k > 0 && entries[order[k - 1]].group != entry.group) {
      open.clear();
      ends = {};
    }
    while (!ends.empty() && ends.top().end <= entry.span.start) {
      open.erase(ends.top().position);
      ends.pop();
    }
    if (!open.empty()) {
      const std::pair<std::size_t, std::size_t> pair = std::minmax(*open.begin(), position);
      if (!first || pair < *first) first = pair;
    }
    open.insert(position);
    ends.push({entry.span.end, position});
  }
  if (!first) return std::nullopt;
  return later_of(entries[first->first], entries[first->second]);
}

std::expected<void, TimelineError> validate_connected_clips(const Timeline& timeline) {
  // Nothing to check, and no index of the hosts or placement of the clips to build.
  if (timeline.connected.empty()) return {};
  const auto clips = clips_by_id(timeline.clips);
  std::unordered_set<ConnectedClipId> seen;
  for (const ConnectedClip& connected : timeline.connected) {
    if (auto checked = check_connected(connected, clips, seen); !checked) return checked;
  }
  // A timeline too long to place counts as valid: the lane rule cannot be judged.
  auto placements = place_connected_clips(timeline);
  if (!placements) return {};
  std::vector<OverlapEntry> entries;
  entries.reserve(placements->size());
  for (const ConnectedSpan& s : connected_clips_with_spans(timeline.connected, *placements)) {
    entries.push_back({s.connected->id, s.connected->lane, s.span});
  }
  if (auto later = first_overlapping_pair(entries)) {
    return fail(TimelineErrorKind::ConnectedLaneOverlap, *later);
  }
  return {};
}

}  // namespace vc
