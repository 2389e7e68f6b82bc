// Building, joining and measuring the clips of a timeline.
#include "core/edit/timeline.h"

#include <algorithm>
#include <utility>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

// C may join L: they continue each other in the source and look the same.
bool joinable(const ClipRecord& last, const ClipRecord& current) {
  // A through edit is an edit point to be kept, so its clip is not joined even when everything
  // else matches.
  return last.source == current.source && identical(last.source_out, current.source_in) &&
         last.enabled == current.enabled && last.struck == current.struck &&
         last.zoom == current.zoom && !current.through_edit;
}

// Joins current onto last in place; returns the record that loses its id.
ClipRecord join_into(ClipRecord& last, const ClipRecord& current) {
  // Both branches copy the losing record before last changes, so the caller gets it with its old
  // range.
  ClipRecord absorbed = current;
  // The smaller id survives: joining 3 onto 7 leaves a clip with id 3 and returns the record of 7.
  if (current.id < last.id) {
    absorbed = last;
    last.id = current.id;
    last.tail_transition = current.tail_transition;
  }
  last.source_out = current.source_out;
  return absorbed;
}

// Grid times whose parts are also sound: a bad sign never counts as on the grid.
bool is_grid_time(const Rational& t) {
  return has_valid_signs(t) && is_on_tick_grid(t);
}

// The length a clip plays; an out not after its in adds nothing.
[[nodiscard]] std::expected<Rational, RationalError> clip_length(const ClipRecord& clip) {
  return rational_saturating_sub(clip.source_out, clip.source_in);
}

}  // namespace

std::vector<ClipRecord> canonicalise_clips(std::vector<ClipRecord>& clips) {
  // In place: each clip joins the last one kept or moves down behind it, so the
  // list keeps its block and its capacity.
  std::vector<ClipRecord> absorbed;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // Compares with the last clip kept, whose source_out has already grown with earlier joins, so
    // a chain collapses in one pass: [0, 1), [1, 2), [2, 3) become [0, 3) with two records
    // absorbed.
    if (kept > 0 && joinable(clips[kept - 1], clips[i])) {
      absorbed.push_back(join_into(clips[kept - 1], clips[i]));
    } else {
      // Until the first join kept equals i, and the clip is already in its place.
      if (kept != i) clips[kept] = std::move(clips[i]);
      ++kept;
    }
  }
  clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(kept), clips.end());
  // Runs after the joins, so each clip is compared with its final neighbour. The first clip has
  // nothing before it to continue and loses the flag.
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (i == 0 || !identical(clips[i - 1].source_out, clips[i].source_in)) {
      clips[i].through_edit = false;
    }
  }
  return absorbed;
}

std::expected<ClipRecord, TimelineError> make_clip_record(ClipId id, SourceId source,
                                                          const Rational& source_in,
                                                          const Rational& source_out) {
  if (!(source_in < source_out)) {
    return std::unexpected(TimelineError{TimelineErrorKind::EmptyClip, id.value});
  }
  if (!is_grid_time(source_in) || !is_grid_time(source_out)) {
    return std::unexpected(TimelineError{TimelineErrorKind::OffTickGrid, id.value});
  }
  ClipRecord clip;
  clip.id = id;
  clip.source = source;
  // Both ends have passed the sign check by now, so they are reduced with a positive denominator.
  clip.source_in = rational_reduce(source_in.num, source_in.den);
  clip.source_out = rational_reduce(source_out.num, source_out.den);
  return clip;
}

std::expected<Shadow, TimelineError> initial_timeline(const Rational& source_duration) {
  auto clip = make_clip_record(1, 0, Rational{0, 1}, floor_to_tick_grid(source_duration));
  if (!clip) return std::unexpected(clip.error());
  Shadow shadow;
  shadow.timeline.clips.push_back(*std::move(clip));
  // Clip 1 is in use and there is no connected clip yet, so these are the lowest counters above
  // every id in use.
  shadow.next_clip_id = 2;
  shadow.next_connected_id = 1;
  return shadow;
}

std::expected<std::vector<ClipOutputSpan>, RationalError> clip_output_spans(
    const Timeline& timeline) {
  std::vector<ClipOutputSpan> spans;
  spans.reserve(timeline.clips.size());
  Rational start{0, 1};
  for (const ClipRecord& clip : timeline.clips) {
    // A struck clip takes no output time and gets no span, so indexes into the spans do not match
    // those into clips. Lengths 4, 2 (struck) and 3 give [0, 4) and [4, 7). A disabled clip still
    // gets its span.
    if (clip.struck) continue;
    auto length = clip_length(clip);
    if (!length) return std::unexpected(length.error());
    auto end = rational_add(start, *length);
    if (!end) return std::unexpected(end.error());
    spans.push_back(ClipOutputSpan{clip.id, start, *end});
    start = *end;
  }
  return spans;
}

std::expected<Rational, RationalError> timeline_output_duration(const Timeline& timeline) {
  auto spans = clip_output_spans(timeline);
  if (!spans) return std::unexpected(spans.error());
  // The spans lie end to end from 0, so the last end is the total length.
  return spans->empty() ? Rational{0, 1} : spans->back().end;
}

bool shift_through_edit(Timeline& timeline, ClipId id, const Rational& t) {
  // Reduced first, because the value is stored as an end of both clips below.
  const Rational to = rational_reduce(t.num, t.den);
  auto& clips = timeline.clips;
  std::size_t i = 0;
  while (i < clips.size() && clips[i].id != id) ++i;
  // The first clip has no edit point in front of it, and i equals the size when the id was not
  // found.
  if (i == 0 || i == clips.size()) return false;
  ClipRecord& previous = clips[i - 1];
  ClipRecord& clip = clips[i];
  const bool seam = clip.through_edit && previous.source == clip.source &&
                    identical(previous.source_out, clip.source_in) &&
                    previous.enabled == clip.enabled && previous.struck == clip.struck;
  // The strict bounds leave neither clip empty. With [0, 4) and [4, 9), moving to 6 gives [0, 6)
  // and [6, 9), while 0 and 9 are refused.
  if (!seam || !(previous.source_in < to) || !(to < clip.source_out)) return false;
  previous.source_out = to;
  clip.source_in = to;
  return true;
}

void set_connected_clips(Timeline& timeline, std::vector<ConnectedClip> connected) {
  // Installs the list without validating it; replace_connected_clips_checked is the variant that
  // checks.
  timeline.connected = std::move(connected);
}

std::expected<void, TimelineError> replace_connected_clips_checked(
    Timeline& timeline, std::vector<ConnectedClip> connected) {
  // After the swap the parameter holds the old list, so a second swap undoes the change without a
  // copy. The new list has to be in place first because validate_timeline looks at the whole
  // timeline.
  std::swap(timeline.connected, connected);
  auto valid = validate_timeline(timeline);
  if (!valid) std::swap(timeline.connected, connected);
  return valid;
}

std::optional<std::size_t> source_successor(const std::vector<ClipRecord>& clips,
                                            const Rational& t) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // The list is in output order, so source starts may come in any order and the whole list is
    // scanned.
    if (clips[i].source_in < t) continue;
    if (!best || clips[i].source_in < clips[*best].source_in) best = i;
  }
  return best;
}

TimeRange clip_source_range(const ClipRecord& clip) {
  return {clip.source_in, clip.source_out};
}

namespace {

template <class List, class Id>
auto* first_with_id(List& list, Id id) {
  // Constness follows List, so the const and mutable lookups below share this search. The pointer
  // refers to an element of the vector and is lost when the vector reallocates or the element
  // moves.
  auto it = std::ranges::find(list, id, [](const auto& item) { return item.id; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

const ClipRecord* find_clip(const std::vector<ClipRecord>& clips, ClipId id) {
  return first_with_id(clips, id);
}

ClipRecord* find_clip(std::vector<ClipRecord>& clips, ClipId id) {
  return first_with_id(clips, id);
}

const ConnectedClip* find_connected(const std::vector<ConnectedClip>& connected,
                                    ConnectedClipId id) {
  return first_with_id(connected, id);
}

ConnectedClip* find_connected(std::vector<ConnectedClip>& connected, ConnectedClipId id) {
  return first_with_id(connected, id);
}

}  // namespace vc
