/*
 * Edits a list of clips, each a stretch of source time that plays or is struck, by cutting,
 * striking, restoring, splitting, healing and moving. cut_range, unstrike_range and move_clip_run
 * read a restore step and a snapshot of the edit points from the untouched list, then change the
 * clips, and last give the birth transition to cuts that the snapshot lacks. Both readings must
 * come before the first change, or undo and the test for new cuts would see the edited list. Range
 * edits first split clips at the range's edges, because striking and removing act on clips lying
 * wholly inside it.
 */
#include "core/edit/internal/structural_steps.h"

#include <algorithm>
#include <span>

namespace vc {

namespace {

// The struck flags are not looked at here; the callers ask for clips that play.
bool continues(const ClipRecord& a, const ClipRecord& b) {
  return a.source == b.source && identical(a.source_out, b.source_in);
}

// Both ends count: a clip [0, 4) touches the range [4, 6). touched_run needs this to take in the
// neighbours on either side of a cut.
bool touches(const ClipRecord& clip, const TimeRange& range) {
  return clip.source_out >= range.start && clip.source_in <= range.end;
}

// A clip that reaches over an edge is not inside, so callers that change a range split at its
// edges first.
bool lies_inside(const ClipRecord& clip, const TimeRange& range) {
  return clip.source_in >= range.start && clip.source_out <= range.end;
}

std::optional<std::size_t> index_of_id(const std::vector<ClipRecord>& clips, ClipId id) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (clips[i].id == id) return i;
  }
  return std::nullopt;
}

// The first clip with source_in < t < source_out.
std::optional<std::size_t> strictly_containing(const std::vector<ClipRecord>& clips,
                                               const Rational& t) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    // A time on a clip's edge is in no clip, so a split never makes an empty piece.
    if (clips[i].source_in < t && t < clips[i].source_out) return i;
  }
  return std::nullopt;
}

// Clip i becomes [t, out) with its id and tail transition; the piece [in, t) with
// `id` goes in front of it.
void split_before(std::vector<ClipRecord>& clips, std::size_t i, ClipId id, const Rational& t,
                  bool through) {
  // The front piece is a copy and keeps the struck flag and the join at its own start. Clip 7 [0,
  // 10) split at 4 with id 8 becomes 8 [0, 4), then 7 [4, 10).
  ClipRecord piece = clips[i];
  piece.id = id;
  piece.source_out = t;
  piece.tail_transition.reset();
  clips[i].source_in = t;
  // The flag describes the join at a clip's start, so the new join is marked on the later half;
  // heal_at looks for it there.
  clips[i].through_edit = through;
  // The insert moves later clips along and may reallocate, so references and iterators into the
  // list are invalid afterwards.
  clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(i), std::move(piece));
}

// ---- Restore step ---------------------------------------------------------------

struct IndexRange {
  std::size_t lo;
  std::size_t hi;  // exclusive
};

// The clips touching [s, e] with the playing clips that continue them; when none
// touches, the empty run where the range would sit.
IndexRange touched_run(const std::vector<ClipRecord>& clips, const TimeRange& range) {
  const std::size_t n = clips.size();
  std::optional<IndexRange> touched;
  for (std::size_t i = 0; i < n; ++i) {
    if (!touches(clips[i], range)) continue;
    if (!touched) touched = IndexRange{i, i};
    touched->hi = i + 1;
  }
  if (!touched) {
    // With a gap of [4, 8) between two clips and the range [5, 6), this stops at the second clip,
    // giving an empty run between the two.
    std::size_t at = 0;
    while (at < n && clips[at].source_in < range.end) ++at;
    touched = IndexRange{at, at};
  }
  // cut_range may also take away a whole kept run that touches the range, so the touched run has
  // to reach that run's ends for the restore step to cover it.
  auto merge_partners = [&](std::size_t a, std::size_t b) {
    return !clips[a].struck && !clips[b].struck && continues(clips[a], clips[b]);
  };
  auto [lo, hi] = *touched;
  while (lo > 0 && lo < n && merge_partners(lo - 1, lo)) --lo;
  while (hi > 0 && hi < n && merge_partners(hi - 1, hi)) ++hi;
  return {lo, hi};
}

// Reaches, on each side, the nearest clip that plays and one clip more.
IndexRange saved_run(const std::vector<ClipRecord>& clips, IndexRange touched) {
  const std::size_t n = clips.size();
  std::size_t first = 0;
  if (touched.lo > 0) {
    std::size_t j = 0;
    // Stopping at 1 keeps the unsigned index from wrapping below 0. If nothing plays down to
    // there, the run starts at the head of the list. With touched.lo = 4, clip 3 struck and clip 2
    // playing, j is 2 and the saved run starts at 1.
    for (std::size_t k = touched.lo - 1; k >= 1; --k) {
      if (!clips[k].struck) {
        j = k;
        break;
      }
    }
    first = j > 0 ? j - 1 : 0;
  }
  std::size_t end = n;
  for (std::size_t m = touched.hi; m < n; ++m) {
    if (!clips[m].struck) {
      // The end is exclusive, so m + 2 takes in clip m and the one after it.
      end = std::min(m + 2, n);
      break;
    }
  }
  return {first, end};
}

// ---- Silence slivers ------------------------------------------------------------

// The spans of the kept runs (consecutive playing clips, each continuing the one
// before) that touch the range, in list order.
std::vector<TimeRange> kept_runs_touching(const std::vector<ClipRecord>& clips,
                                          const TimeRange& range) {
  std::vector<TimeRange> runs;
  for (std::size_t i = 0; i < clips.size();) {
    if (clips[i].struck) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < clips.size() && !clips[j + 1].struck && continues(clips[j], clips[j + 1])) ++j;
    // The run is followed to its end before it is tested, so the span is that of the whole run and
    // not just of the clips near the range.
    const TimeRange span{clips[i].source_in, clips[j].source_out};
    if (span.end >= range.start && span.start <= range.end) runs.push_back(span);
    i = j + 1;
  }
  return runs;
}

// The kept runs touching the range that hold no word and are not the whole source.
std::vector<TimeRange> silence_slivers(const std::vector<ClipRecord>& clips, const TimeRange& range,
                                       const TimelineChange& change) {
  std::vector<TimeRange> runs = kept_runs_touching(clips, range);
  std::erase_if(runs, [&](const TimeRange& run) {
    // A run over the whole source is spared even when it holds no word.
    return (run.start == Rational{0, 1} && run.end >= change.source.duration) ||
           change.word_times.any_word_overlaps(run);
  });
  return runs;
}

void cut_material(Shadow& shadow, const TimeRange& range, TrimCut mode, ClipIdSource& ids) {
  if (mode == TrimCut::Remove) {
    remove_range(shadow, range, ids);
  } else {
    strike_range(shadow, range, ids);
  }
}

// ---- Restore widening -----------------------------------------------------------

bool some_clip_holds(const std::vector<ClipRecord>& clips, auto holds) {
  return std::any_of(clips.begin(), clips.end(), holds);
}

// A time on a word's edge is not inside the word.
bool inside_a_word(const std::vector<SourceWord>& words, const Rational& t) {
  return std::any_of(words.begin(), words.end(),
                     [&](const SourceWord& w) { return w.start < t && t < w.end; });
}

// Back from s over struck clips that the list plays in source order.
Rational widen_start(const std::vector<ClipRecord>& clips, const Rational& s,
                     const std::vector<SourceWord>& words) {
  Rational c = s;
  for (;;) {
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i < clips.size() && !k; ++i) {
      // The clip must lie just before c, so its end counts and its start does not. Each round
      // therefore moves c strictly back, and the loop ends.
      if (clips[i].source_in < c && c <= clips[i].source_out) k = i;
    }
    if (!k || !clips[*k].struck) break;
    // A clip starting at c must come right after clip k in the list. If it stands elsewhere, the
    // two do not play one after the other, and the widening stops.
    auto starting = std::find_if(clips.begin(), clips.end(),
                                 [&](const ClipRecord& clip) { return clip.source_in == c; });
    if (starting != clips.end() && static_cast<std::size_t>(starting - clips.begin()) != *k + 1) {
      break;
    }
    c = clips[*k].source_in;
  }
  // The start does not go back past the last word that ends by s, so that word stays struck. For a
  // struck clip [2, 8), a word [3, 4) and s = 6, c reaches 2 but the result is 4.
  Rational word_end{0, 1};
  for (const SourceWord& w : words) {
    if (w.end <= s) word_end = std::max(word_end, w.end);
  }
  return std::max(c, word_end);
}

// Forward from e over struck clips.
Rational widen_end(const std::vector<ClipRecord>& clips, const Rational& e,
                   const SourceTranscript& source) {
  Rational c = e;
  for (;;) {
    // Here a clip's start counts and its end does not, so c grows each round. List order is not
    // checked on this side.
    auto k = std::find_if(clips.begin(), clips.end(), [&](const ClipRecord& clip) {
      return clip.source_in <= c && c < clip.source_out;
    });
    if (k == clips.end() || !k->struck) break;
    c = k->source_out;
  }
  // The first word starting at or after e sets the limit; with no such word, the source's end
  // does.
  Rational word_start = source.duration;
  for (const SourceWord& w : source.words) {
    if (w.start >= e) word_start = std::min(word_start, w.start);
  }
  return std::min(c, word_start);
}

}  // namespace

// points[k] starts at the k-th playing clip, so one position serves both tables. The last playing
// clip has a position but no point, hence the size test.
bool EditPointSnapshot::has_point(ClipId outgoing, ClipId incoming) const {
  const auto k = positions.find(outgoing);
  return k && *k < points.size() && points[*k].second == incoming;
}

// Null for a clip that did not play when the snapshot was taken. The pointer is into the snapshot,
// which must outlive it.
const ClipEndEntry* EditPointSnapshot::end_of(ClipId id) const {
  const auto k = positions.find(id);
  return k ? &ends[*k] : nullptr;
}

// Gaps are allowed: [0, 4), [6, 8) passes, while [6, 8), [0, 4) does not. An empty list passes.
bool clips_in_source_order(const std::vector<ClipRecord>& clips) {
  // With every clip non-empty, "each clip's source successor is the next one"
  // is exactly "each clip starts at or after the previous one ends".
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (!(clips[i].source_in < clips[i].source_out)) return false;
    if (i > 0 && clips[i].source_in < clips[i - 1].source_out) return false;
  }
  return true;
}

TimelineRestoreStep restore_step_for_range(const std::vector<ClipRecord>& clips,
                                           const TimeRange& range) {
  if (clips.empty()) return RegionRestore{{}, range};
  // Undo places a region by source time, which cannot rebuild an order that differs from the
  // source's, so a reordered list is saved whole.
  if (!clips_in_source_order(clips)) return WholeRestore{clips};
  const auto [first, end] = saved_run(clips, touched_run(clips, range));
  const std::span<const ClipRecord> saved(clips.begin() + static_cast<std::ptrdiff_t>(first),
                                          clips.begin() + static_cast<std::ptrdiff_t>(end));
  RegionRestore step{saved, range};
  // Undo erases what lies inside the step's range before putting the saved clips back. The range
  // must cover all of them, or an untouched neighbour would be there twice. For clips [0, 4), [5,
  // 8), [9, 12) and the range [6, 7), all three are saved and the range becomes [0, 12).
  if (!saved.empty()) {
    step.range.start = std::min(range.start, saved.front().source_in);
    step.range.end = std::max(range.end, saved.back().source_out);
  }
  return step;
}

EditPointSnapshot snapshot_edit_points(const std::vector<ClipRecord>& clips) {
  // `points`, `ends` and `positions` follow this one order, which lets has_point and end_of share
  // an index.
  std::vector<ClipId> playing = unstruck_clip_ids(clips);
  std::vector<ClipIdPair> points = adjacent_id_pairs(playing);
  std::vector<ClipEndEntry> ends = clip_end_entries(clips, points);
  return {std::move(points), std::move(ends), IdTable(std::move(playing))};
}

std::vector<ClipId> outgoing_ids_of_new_cuts(const std::vector<ClipIdPair>& points,
                                             const EditPointSnapshot& snapshot,
                                             const std::vector<ClipRecord>& clips) {
  const IdTable by_id(clip_ids_of(clips));
  std::vector<ClipId> outgoing;
  for (const auto& [a, b] : points) {
    if (snapshot.has_point(a, b)) continue;
    // The lookups are not tested, so `points` must be made from these same clips.
    const ClipRecord& out = clips[*by_id.find(a)];
    const ClipRecord& in = clips[*by_id.find(b)];
    // A continuous join is no cut, and a tail transition already there is not replaced.
    if (identical(out.source_out, in.source_in) || out.tail_transition) continue;
    // If clip a ended in a cut at this same place before, only what follows it has changed.
    // Removing clip 2 from 1 [0, 4), 2 [6, 10), 3 [12, 20) pairs 1 with 3, but 1 still ends in a
    // cut at 4, so it gets no new transition.
    const ClipEndEntry* before = snapshot.end_of(a);
    if (before && before->cut_after && identical(before->source_out, out.source_out)) continue;
    outgoing.push_back(a);
  }
  return outgoing;
}

void apply_birth_transitions(std::vector<ClipRecord>& clips, const EditPointSnapshot& snapshot,
                             const std::optional<Transition>& birth) {
  // A transition with neither facet is stored as none, so it gives nothing.
  if (!birth || (!birth->video && !birth->audio)) return;
  // These are the pairs after the edit, to be held against the snapshot from before it.
  const auto points = adjacent_id_pairs(unstruck_clip_ids(clips));
  const IdTable born(outgoing_ids_of_new_cuts(points, snapshot, clips));
  for (ClipRecord& clip : clips) {
    if (!clip.struck && born.find(clip.id)) clip.tail_transition = *birth;
  }
}

bool split_clip_at(Shadow& shadow, const Rational& t, bool through, ClipIdSource& ids) {
  const Rational at = rational_reduce(t);
  auto& clips = shadow.timeline.clips;
  const auto i = strictly_containing(clips, at);
  // Returning here, before ids.next, means that a split that does not happen uses up no id.
  if (!i) return false;
  split_before(clips, *i, ids.next(shadow.next_clip_id), at, through);
  return true;
}

bool split_clip_at_with_counter(std::vector<ClipRecord>& clips, const Rational& t, bool through,
                                int64_t& counter) {
  const Rational at = rational_reduce(t);
  const auto i = strictly_containing(clips, at);
  if (!i) return false;
  // `counter` holds the last id given out, so it is raised before use; it stays as it was when
  // nothing is split.
  split_before(clips, *i, ++counter, at, through);
  return true;
}

void split_range_edges(Shadow& shadow, const TimeRange& range, ClipIdSource& ids) {
  // With the end split first, clip 1 [0, 10) and the range [4, 6) become 2 [0, 4), 3 [4, 6), 1 [6,
  // 10): the old id stays with the part after the range. The index for the start is looked up only
  // after this insert, which shifts the clips.
  split_clip_at(shadow, range.end, false, ids);
  const Rational s = rational_reduce(range.start);
  auto& clips = shadow.timeline.clips;
  const auto i = strictly_containing(clips, s);
  if (!i) return;
  // The clip keeps its id and tail transition and ends at s; the piece from s is new.
  ClipRecord piece = clips[*i];
  piece.id = ids.next(shadow.next_clip_id);
  piece.source_in = s;
  piece.through_edit = false;
  piece.tail_transition.reset();
  clips[*i].source_out = s;
  clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(*i + 1), std::move(piece));
}

void remove_range(Shadow& shadow, const TimeRange& range, ClipIdSource& ids) {
  if (!(range.start < range.end)) return;
  split_range_edges(shadow, range, ids);
  auto& clips = shadow.timeline.clips;
  // The clips inside the range are dropped; undo relies on the restore step taken beforehand.
  clips = split_clips_by_range(std::move(clips), range).outside;
  canonicalise_clips(clips);
}

void strike_range(Shadow& shadow, const TimeRange& range, ClipIdSource& ids) {
  if (!(range.start < range.end)) return;
  split_range_edges(shadow, range, ids);
  auto& clips = shadow.timeline.clips;
  // The clips keep their place in the list, so a later restore only has to clear the flag.
  for (ClipRecord& clip : clips) {
    if (lies_inside(clip, range)) clip.struck = true;
  }
  canonicalise_clips(clips);
}

TimelineRestoreStep cut_range(TimelineChange& change, const TimeRange& range, TrimCut mode) {
  Shadow& shadow = *change.shadow;
  auto& clips = shadow.timeline.clips;
  TimelineRestoreStep step = restore_step_for_range(clips, range);
  if (!(range.start < range.end)) return step;
  const EditPointSnapshot snapshot = snapshot_edit_points(clips);
  // Without any words each kept run would count as silence and be cut, so the sliver pass is
  // skipped.
  const bool has_words = !change.source.words.empty();
  std::vector<TimeRange> old_slivers;
  if (has_words) old_slivers = silence_slivers(clips, range, change);

  cut_material(shadow, range, mode, change.clip_ids);

  // Kept silence that the cut itself left wedged against the range goes with it.
  if (has_words) {
    // With words [1, 3) and [5, 6) in a clip [0, 10), cutting [5, 6) leaves [6, 10) without a
    // word, and it is cut too. Silence that was already a run of its own stays. The list of
    // slivers is made once, before the loop changes the clips.
    for (const TimeRange& sliver : silence_slivers(clips, range, change)) {
      if (std::find(old_slivers.begin(), old_slivers.end(), sliver) != old_slivers.end()) continue;
      cut_material(shadow, sliver, mode, change.clip_ids);
    }
  }
  apply_birth_transitions(clips, snapshot, change.birth_transition);
  return step;
}

TimeRange widen_restore_range(const std::vector<ClipRecord>& clips, const TimeRange& range,
                              const SourceTranscript& source) {
  const Rational& s = range.start;
  const Rational& e = range.end;
  // An empty range or clip list has nothing to widen over.
  if (!(s < e) || clips.empty()) return range;
  TimeRange widened = range;
  // A start belongs to the clip on its right and an end to the one on its left, so the two tests
  // leave out opposite edges. An edge inside a word stays where it was asked for.
  const bool start_in_clip = some_clip_holds(
      clips, [&](const ClipRecord& c) { return c.source_in <= s && s < c.source_out; });
  if (start_in_clip && !inside_a_word(source.words, s)) {
    widened.start = widen_start(clips, s, source.words);
  }
  const bool end_in_clip = some_clip_holds(
      clips, [&](const ClipRecord& c) { return c.source_in < e && e <= c.source_out; });
  if (end_in_clip && !inside_a_word(source.words, e)) {
    widened.end = widen_end(clips, e, source);
  }
  return widened;
}

TimelineRestoreStep unstrike_range(TimelineChange& change, const TimeRange& range) {
  Shadow& shadow = *change.shadow;
  auto& clips = shadow.timeline.clips;
  const TimeRange widened = widen_restore_range(clips, range, change.source);
  // The step covers the widened range, since clips outside the asked one may change as well.
  TimelineRestoreStep step = restore_step_for_range(clips, widened);
  const EditPointSnapshot snapshot = snapshot_edit_points(clips);
  if (widened.start < widened.end) {
    split_range_edges(shadow, widened, change.clip_ids);
    for (ClipRecord& clip : clips) {
      if (lies_inside(clip, widened)) clip.struck = false;
    }
    canonicalise_clips(clips);
  }
  apply_birth_transitions(clips, snapshot, change.birth_transition);
  return step;
}

std::optional<TimelineRestoreStep> heal_at(std::vector<ClipRecord>& clips, const Rational& t) {
  const Rational at = rational_reduce(t);
  // Only a join marked as a through edit can be healed; with none at this time the list is left
  // alone.
  auto found = std::find_if(clips.begin(), clips.end(), [&](const ClipRecord& clip) {
    return clip.through_edit && identical(clip.source_in, at);
  });
  if (found == clips.end()) return std::nullopt;
  // The empty range still touches both clips that meet at `at`, so the step saves them before the
  // flag goes.
  TimelineRestoreStep step = restore_step_for_range(clips, {at, at});
  found->through_edit = false;
  canonicalise_clips(clips);
  return step;
}

std::expected<std::vector<TimeRange>, EditError> clip_ranges_to_delete(
    const std::vector<ClipRecord>& clips, const std::vector<ClipId>& ids) {
  std::vector<ClipId> named = ids;
  std::sort(named.begin(), named.end());
  std::vector<ClipId> known;
  known.reserve(clips.size());
  std::vector<TimeRange> ranges;
  // Walking the clips rather than the ids gives the ranges in list order, once per clip: ids {3,
  // 1, 3} give two ranges. A struck clip is reported before any unknown id.
  for (const ClipRecord& clip : clips) {
    known.push_back(clip.id);
    if (!std::binary_search(named.begin(), named.end(), clip.id)) continue;
    if (clip.struck) return std::unexpected(edit_error(EditErrorKind::ClipDisabled, clip.id));
    ranges.push_back({clip.source_in, clip.source_out});
  }
  std::sort(known.begin(), known.end());
  for (ClipId id : ids) {
    if (!std::binary_search(known.begin(), known.end(), id)) {
      return std::unexpected(edit_error(EditErrorKind::UnknownClip, id));
    }
  }
  return ranges;
}

std::expected<TimelineRestoreStep, EditError> move_clip_run(
    std::vector<ClipRecord>& clips, ClipId first, ClipId last, std::optional<ClipId> before,
    const std::optional<Transition>& birth) {
  // All checks come before the first change, so a refused move leaves the list as it was.
  const auto i = index_of_id(clips, first);
  if (!i) return std::unexpected(edit_error(EditErrorKind::UnknownClip, first));
  const auto l = index_of_id(clips, last);
  if (!l) return std::unexpected(edit_error(EditErrorKind::UnknownClip, last));
  if (*l < *i) return std::unexpected(edit_error(EditErrorKind::IllegalMove));
  // No `before` means the end of the list.
  std::size_t t = clips.size();
  if (before) {
    const auto b = index_of_id(clips, *before);
    if (!b) return std::unexpected(edit_error(EditErrorKind::UnknownClip, *before));
    if (*i <= *b && *b <= *l) return std::unexpected(edit_error(EditErrorKind::IllegalMove));
    t = *b;
  }
  if (t == *i || t == *l + 1)
    return std::unexpected(edit_error(EditErrorKind::IllegalBoundaryMove));

  // A move changes the list's order, which a region step cannot bring back.
  TimelineRestoreStep step = WholeRestore{clips};
  const EditPointSnapshot snapshot = snapshot_edit_points(clips);
  const auto run_begin = clips.begin() + static_cast<std::ptrdiff_t>(*i);
  const auto run_end = clips.begin() + static_cast<std::ptrdiff_t>(*l + 1);
  std::vector<ClipRecord> run(std::make_move_iterator(run_begin), std::make_move_iterator(run_end));
  clips.erase(run_begin, run_end);
  // The destination index counted in the list without the run.
  const std::size_t position = t > *l ? t - run.size() : t;
  // In A B C D E, moving B to C before E has t = 4; without the run E is at 2, which gives A D B C
  // E.
  insert_clip_run(clips, position, std::move(run));
  canonicalise_clips(clips);
  apply_birth_transitions(clips, snapshot, birth);
  return step;
}

SplitClips split_clips_by_range(std::vector<ClipRecord> clips, const TimeRange& range) {
  // The others close up in place, so a long list is not copied for a short cut.
  SplitClips split;
  std::erase_if(clips, [&](ClipRecord& clip) {
    if (!lies_inside(clip, range)) return false;
    // The record is moved out before its slot is erased; both lists keep the clips' order.
    split.inside.push_back(std::move(clip));
    return true;
  });
  split.outside = std::move(clips);
  return split;
}

void insert_clip_run(std::vector<ClipRecord>& clips, std::size_t position,
                     std::vector<ClipRecord> run) {
  clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(position),
               std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
}

std::vector<ClipId> unstruck_clip_ids(const std::vector<ClipRecord>& clips) {
  std::vector<ClipId> ids;
  ids.reserve(clips.size());
  for (const ClipRecord& clip : clips) {
    if (!clip.struck) ids.push_back(clip.id);
  }
  return ids;
}

std::vector<std::pair<ClipId, ClipId>> adjacent_id_pairs(const std::vector<ClipId>& ids) {
  std::vector<std::pair<ClipId, ClipId>> pairs;
  // This also keeps size() - 1 from wrapping on an empty list.
  if (ids.size() < 2) return pairs;
  pairs.reserve(ids.size() - 1);
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) pairs.emplace_back(ids[i], ids[i + 1]);
  return pairs;
}

std::vector<ClipEndEntry> clip_end_entries(
    const std::vector<ClipRecord>& clips, const std::vector<std::pair<ClipId, ClipId>>& successor) {
  std::vector<ClipId> followed;
  followed.reserve(successor.size());
  for (const auto& pair : successor) followed.push_back(pair.first);
  // Its index is the place of the pair in `successor`, used to reach the incoming clip below.
  const IdTable next_of(std::move(followed));
  const IdTable by_id(clip_ids_of(clips));

  std::vector<ClipEndEntry> entries;
  entries.reserve(clips.size());
  for (const ClipRecord& clip : clips) {
    if (clip.struck) continue;
    // A clip with no successor keeps false: the end of the programme is not a cut.
    bool cut_after = false;
    if (auto k = next_of.find(clip.id)) {
      if (auto incoming = by_id.find(successor[*k].second)) {
        // A jump in either direction is a cut; only a successor starting exactly where this clip
        // ends is not.
        cut_after = clips[*incoming].source_in != clip.source_out;
      }
    }
    entries.push_back({clip.id, clip.source_out, cut_after});
  }
  return entries;
}

}  // namespace vc
