// Placements of connected clips and their rules within timeline validation.
#include "core/edit/timeline_connected.h"

#include <algorithm>
#include <unordered_set>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

// The whole frame, in the ten-thousandths that ConnectedFrame is measured in.
constexpr uint16_t kFrameLimit = 10000;

std::unexpected<TimelineError> fail(TimelineErrorKind kind, ConnectedClipId id) {
  return std::unexpected(TimelineError{kind, id});
}

const ClipRecord* find_clip(const std::vector<ClipRecord>& clips, ClipId id) {
  auto it =
      std::find_if(clips.begin(), clips.end(), [&](const ClipRecord& c) { return c.id == id; });
  return it == clips.end() ? nullptr : &*it;
}

// The clip that owns the first output span with this id.
const ClipRecord& find_playing_clip(const std::vector<ClipRecord>& clips, ClipId id) {
  // Dereferences without a test for the end, so the caller must know that an unstruck clip with
  // this id exists. place_one knows it from having found a span, since only such clips get one.
  return *std::find_if(clips.begin(), clips.end(),
                       [&](const ClipRecord& c) { return c.id == id && !c.struck; });
}

// Null means that no clip with this id plays: it is struck or not in the list.
const ClipOutputSpan* find_span(const std::vector<ClipOutputSpan>& spans, ClipId id) {
  auto it =
      std::find_if(spans.begin(), spans.end(), [&](const ClipOutputSpan& s) { return s.id == id; });
  return it == spans.end() ? nullptr : &*it;
}

bool frame_in_safe_box(const ConnectedFrame& frame) {
  // The values are unsigned, so the positions need no lower bound; a size of 0 is refused.
  return frame.cx <= kFrameLimit && frame.cy <= kFrameLimit && frame.size >= 1 &&
         frame.size <= kFrameLimit;
}

// The rules of one connected clip, in their fixed order.
std::expected<void, TimelineError> check_connected(const ConnectedClip& connected,
                                                   const std::vector<ClipRecord>& clips,
                                                   std::unordered_set<ConnectedClipId>& seen) {
  using enum TimelineErrorKind;
  const ConnectedClipId id = connected.id;
  // The insert fails when an earlier connected clip had the same id, so the error is raised at the
  // second one. The set must be shared across the whole list for this to work.
  if (!seen.insert(id).second) return fail(ConnectedDuplicateId, id);
  const ClipRecord* host = find_clip(clips, connected.clip);
  if (host == nullptr) return fail(ConnectedUnknownClip, id);
  // An `at` with a bad sign or denominator cannot be placed; NotReduced reports it.
  if (has_valid_signs(connected.at) &&
      !(host->source_in <= connected.at && connected.at < host->source_out)) {
    // The host range is half open: over a host [2, 5), a time of 2 passes and 5 is refused.
    return fail(ConnectedOutsideClip, id);
  }
  // Looks only at the numerator; a bad denominator is left to the reduced-form check of the
  // duration below.
  if (connected.duration.num <= 0) return fail(ConnectedEmpty, id);
  // The form is checked before the grid, so the grid test only sees values with sound parts. The
  // duration below follows the same order.
  if (!is_valid_reduced(connected.at)) return fail(ConnectedNotReduced, id);
  if (!is_on_tick_grid(connected.at)) return fail(ConnectedOffTickGrid, id);
  if (!is_valid_reduced(connected.duration)) return fail(ConnectedNotReduced, id);
  if (!is_on_tick_grid(connected.duration)) return fail(ConnectedOffTickGrid, id);
  if (connected.lane == 0) return fail(ConnectedOnStoryline, id);
  if (!frame_in_safe_box(connected.frame)) return fail(ConnectedBadFrame, id);
  return {};
}

std::expected<ConnectedPlacement, RationalError> place_one(const ConnectedClip& connected,
                                                           const std::vector<ClipRecord>& clips,
                                                           const std::vector<ClipOutputSpan>& spans,
                                                           const Rational& programme_end) {
  ConnectedPlacement placement{connected.id, connected.lane, false, std::nullopt};
  const ClipOutputSpan* host_span = find_span(spans, connected.clip);
  // A host that does not play is no error: the placement goes back with host_placed false and no
  // span.
  if (host_span == nullptr) return placement;
  placement.host_placed = true;
  const ClipRecord& host = find_playing_clip(clips, connected.clip);
  // The distance into the host in source time is also the distance into its output span. A host
  // [10, 20) playing at [4, 14) with a connected clip at 18 gives offset 8 and start 12.
  auto offset = rational_saturating_sub(connected.at, host.source_in);
  if (!offset) return std::unexpected(offset.error());
  auto start = rational_add(host_span->start, *offset);
  if (!start) return std::unexpected(start.error());
  auto end = rational_add(*start, connected.duration);
  if (!end) return std::unexpected(end.error());
  // A connected clip may outlast its host but not the programme. Starting at 12 with duration 5 it
  // would end at 17; a programme end of 14 cuts it to [12, 14).
  const Rational cut_end = std::min(*end, programme_end);
  // A start at or past the programme end leaves the span empty while host_placed stays true.
  if (*start < cut_end) placement.span = TimeRange{*start, cut_end};
  return placement;
}

}  // namespace

std::expected<std::vector<ConnectedPlacement>, RationalError> place_connected_clips(
    const Timeline& timeline) {
  auto spans = clip_output_spans(timeline);
  if (!spans) return std::unexpected(spans.error());
  auto programme_end = timeline_output_duration(timeline);
  if (!programme_end) return std::unexpected(programme_end.error());
  // Holds one placement per connected clip in the same order, including those without a span, so
  // an index is valid in both lists.
  std::vector<ConnectedPlacement> placements;
  placements.reserve(timeline.connected.size());
  for (const ConnectedClip& connected : timeline.connected) {
    auto placement = place_one(connected, timeline.clips, *spans, *programme_end);
    if (!placement) return std::unexpected(placement.error());
    placements.push_back(*placement);
  }
  return placements;
}

std::optional<ConnectedClipId> first_overlapping_pair(
    const std::vector<ConnectedPlacement>& placements,
    const std::function<bool(std::size_t, std::size_t)>& conflict) {
  // Goes through the pairs in list order and stops at the first conflict, so the pair reported
  // depends on the order of the placements, not on their times.
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (!placements[i].span) continue;
    const TimeRange& a = *placements[i].span;
    for (std::size_t j = i + 1; j < placements.size(); ++j) {
      // conflict is given indexes, not placements, so the caller decides what to compare; it is
      // asked only about pairs that both have a span.
      if (!placements[j].span || !conflict(i, j)) continue;
      const TimeRange& b = *placements[j].span;
      // Spans are half open, so [0, 4) and [4, 6) touch without overlapping.
      if (!(a.start < b.end && b.start < a.end)) continue;
      // With equal starts neither is later, so the larger id is named, whichever comes first in
      // the list.
      if (a.start == b.start) return std::max(placements[i].id, placements[j].id);
      // Names the one that starts later: id 9 at [0, 4) and id 5 at [2, 6) give 5.
      return a.start < b.start ? placements[j].id : placements[i].id;
    }
  }
  return std::nullopt;
}

std::expected<void, TimelineError> validate_connected_clips(const Timeline& timeline) {
  std::unordered_set<ConnectedClipId> seen;
  // Each clip must pass its own rules before any is placed, so the placement arithmetic below
  // works on checked times and durations.
  for (const ConnectedClip& connected : timeline.connected) {
    if (auto checked = check_connected(connected, timeline.clips, seen); !checked) return checked;
  }
  // A timeline too long to place counts as valid: the lane rule cannot be judged.
  auto placements = place_connected_clips(timeline);
  if (!placements) return {};
  auto same_lane = [&](std::size_t i, std::size_t j) {
    return (*placements)[i].lane == (*placements)[j].lane;
  };
  if (auto later = first_overlapping_pair(*placements, same_lane)) {
    return fail(TimelineErrorKind::ConnectedLaneOverlap, *later);
  }
  return {};
}

}  // namespace vc
