// The invariants of a timeline and the vetting of a stored shadow.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/edit/edit_error.h"
#include "core/edit/internal/timeline_connected.h"
#include "core/edit/timeline.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

// Works for any Id<Tag> and keeps just the raw number, so the kind passed in must be one that goes
// with that sort of id.
template <class Tag>
std::unexpected<TimelineError> fail(TimelineErrorKind kind, Id<Tag> id) {
  return std::unexpected(TimelineError{kind, id.value});
}

// The per-clip checks, in their fixed order. `first` is the first clip of the
// list and `previous` the clip before this one, when there is one.
[[nodiscard]] std::expected<void, TimelineError> check_clip(const ClipRecord& clip,
                                                            const ClipRecord& first,
                                                            const ClipRecord* previous,
                                                            std::unordered_set<ClipId>& seen) {
  using enum TimelineErrorKind;
  if (!seen.insert(clip.id).second) return fail(DuplicateId, clip.id);
  if (!clip.enabled) return fail(Disabled, clip.id);
  // An end with a bad sign or denominator cannot be ordered; NotReduced reports it.
  const bool comparable = has_valid_signs(clip.source_in) && has_valid_signs(clip.source_out);
  // Covers both [2, 2) and the reversed [4, 2). The comparison is by value, so 2/4 to 1/2 is
  // reported as empty before its unreduced form is looked at.
  if (comparable && !(clip.source_in < clip.source_out)) return fail(EmptyClip, clip.id);
  if (!is_valid_reduced(clip.source_in) || !is_valid_reduced(clip.source_out)) {
    return fail(NotReduced, clip.id);
  }
  if (!is_on_tick_grid(clip.source_in) || !is_on_tick_grid(clip.source_out)) {
    return fail(OffTickGrid, clip.id);
  }
  if (clip.source != first.source) return fail(MixedSources, clip.id);
  // Neighbours here are neighbours in the list. The source needs no comparing, as MixedSources has
  // already run, and the tail transition of the previous clip is ignored because it does not hold
  // two clips apart. A cut that is meant to stay needs through_edit on the later clip.
  if (previous != nullptr && identical(previous->source_out, clip.source_in) &&
      previous->struck == clip.struck && previous->zoom == clip.zoom && !clip.through_edit) {
    return fail(NotCanonical, clip.id);
  }
  return {};
}

// In source order, a clip that starts before its predecessor ends overlaps it.
[[nodiscard]] std::expected<void, TimelineError> check_overlap(
    const std::vector<ClipRecord>& clips) {
  std::vector<std::size_t> order(clips.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so clips with equal starts keep their list order: 7 [0, 3) followed by 8 [0, 6) blames
  // 8.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return clips[a].source_in < clips[b].source_in;
  });
  // Checking neighbours is enough: clips are non-empty by now, so if each starts at or after the
  // end of the one before, the ends keep rising and no pair further apart can overlap.
  for (std::size_t k = 1; k < order.size(); ++k) {
    const ClipRecord& earlier = clips[order[k - 1]];
    const ClipRecord& later = clips[order[k]];
    if (later.source_in < earlier.source_out) {
      return fail(TimelineErrorKind::Overlap, later.id);
    }
  }
  return {};
}

}  // namespace

// Overlap sorting compares times, so it has to wait until every clip has passed check_clip; the
// connected rules come last for the same reason.
std::expected<void, TimelineError> validate_timeline(const Timeline& timeline) {
  std::unordered_set<ClipId> seen;
  const ClipRecord* previous = nullptr;
  for (const ClipRecord& clip : timeline.clips) {
    if (auto checked = check_clip(clip, timeline.clips.front(), previous, seen); !checked) {
      return checked;
    }
    previous = &clip;
  }
  if (auto checked = check_overlap(timeline.clips); !checked) return checked;
  return validate_connected_clips(timeline);
}

std::expected<void, std::string> check_stored_shadow(const Shadow& shadow,
                                                     const Rational& source_duration) {
  if (auto valid = validate_timeline(shadow.timeline); !valid) {
    return std::unexpected(timeline_error_text(valid.error()));
  }
  for (const ConnectedClip& connected : shadow.timeline.connected) {
    // The counter holds the next id to hand out, so an id equal to it would be given out twice.
    if (connected.id >= shadow.next_connected_id) {
      return std::unexpected(
          fmt::format("connected clip {} is at or past the id counter", connected.id));
    }
  }
  for (const ClipRecord& clip : shadow.timeline.clips) {
    if (clip.source != 0) {
      return std::unexpected(fmt::format("clip {} references another source", clip.id));
    }
    // Ordering these two times relies on the validation above having refused bad signs and zero
    // denominators. A clip ending exactly at the source's end passes.
    if (clip.source_out > source_duration) {
      return std::unexpected(fmt::format("clip {} runs past the end of the source", clip.id));
    }
    if (clip.id >= shadow.next_clip_id) {
      return std::unexpected(fmt::format("clip {} is at or past the id counter", clip.id));
    }
  }
  return {};
}

}  // namespace vc
