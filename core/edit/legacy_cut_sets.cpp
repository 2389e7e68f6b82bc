/*
 * Converts a record of struck spans, removed spans, cuts and seam transitions into a timeline of
 * clips. The stored times are checked first, then the spans are widened over silence and split
 * into kept and struck parts. These become clips on the tick grid, which are split at the cuts and
 * given their transitions, and the finished timeline is validated. One id counter and one set of
 * floored times run through these steps, so their order matters.
 */
#include "core/edit/legacy_cut_sets.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/base/overloaded.h"
#include "core/edit/edit_error.h"
#include "core/edit/internal/structural_steps.h"
#include "core/time/tick_grid.h"

namespace vc {

namespace {

using Fail = std::unexpected<LegacyConversionError>;

// ---- Stored times ---------------------------------------------------------------

void append_span_times(const IntervalSet& set, std::vector<Rational>& times) {
  for (const TimeRange& span : set.spans) times.insert(times.end(), {span.start, span.end});
}

void append_spec_time(const std::optional<TransitionSpec>& spec, std::vector<Rational>& times) {
  if (spec) times.push_back(spec->duration);
}

// Every time the record holds, in field order.
std::vector<Rational> stored_times(const LegacyCutSets& legacy) {
  std::vector<Rational> times;
  append_span_times(legacy.struck, times);
  append_span_times(legacy.removed, times);
  times.insert(times.end(), legacy.cuts.begin(), legacy.cuts.end());
  for (const SeamTransition& t : legacy.transitions) {
    times.insert(times.end(), {t.anchor.start, t.anchor.end});
    append_spec_time(t.video, times);
    append_spec_time(t.audio, times);
  }
  return times;
}

// The record is read from a project file, so its parts may be anything; the
// first time with parts that no rational may have is refused as such.
[[nodiscard]] std::expected<void, RationalError> check_stored_times(const LegacyCutSets& legacy) {
  for (const Rational& t : stored_times(legacy)) {
    // Only the verdict is used; the stored time itself is left as it is.
    if (auto checked = rational_from_parts(t.num, t.den); !checked) {
      return std::unexpected(checked.error());
    }
  }
  return {};
}

// Used as a filter, because align_legacy_spans_to_words has no error to return: a span with an
// invalid end is dropped there instead of failing the call.
bool is_time_span(const TimeRange& span) {
  return has_valid_signs(span.start) && has_valid_signs(span.end);
}

// ---- Alignment ------------------------------------------------------------------

// The first word from `from` on whose end lies after t, as an index (the size
// when there is none). With the words sorted by start, a later t never finds an
// earlier word, so a scan can go on from the last index found.
std::size_t first_word_ending_after(const std::vector<TimeRange>& words, std::size_t from,
                                    const Rational& t) {
  while (from < words.size() && !(words[from].end > t)) ++from;
  return from;
}

// ---- Conversion -----------------------------------------------------------------

Rational floor_collecting(const Rational& t, TimeSet& floored) {
  // A time already on the grid is not recorded, so the set holds just the times that had to move.
  if (is_on_tick_grid(t)) return t;
  // Stored reduced and in a set, so the same time met again, say as a cut and as a seam, counts
  // once.
  floored.insert(rational_reduce(t.num, t.den));
  return floor_to_tick_grid(t);
}

std::optional<TransitionSpec> reduced_spec(std::optional<TransitionSpec> spec) {
  if (spec) spec->duration = rational_reduce(spec->duration.num, spec->duration.den);
  return spec;
}

// The struck spans: the aligned set without what was removed, and without
// anything past the end of the source, where no clip may lie.
IntervalSet struck_spans(IntervalSet aligned, const LegacyCutSets& legacy,
                         const Rational& duration) {
  // Silence added by the alignment lies in neither stored set and so stays struck. With struck [2,
  // 4), removed [5, 7) and no word between them, the aligned span is [2, 7) and [2, 5) is left
  // here.
  for (const TimeRange& span : legacy.removed.spans) {
    subtract_interval(aligned, span.start, span.end);
  }
  // The test for emptiness protects back(), as the removals may have left nothing.
  if (!aligned.spans.empty()) subtract_interval(aligned, duration, aligned.spans.back().end);
  return aligned;
}

[[nodiscard]] std::expected<std::vector<ClipRecord>, TimelineError> clips_from_spans(
    std::vector<TaggedSpan> candidates, int64_t& counter) {
  // The kept and struck spans must be merged into source order before ids are given out, so that
  // the ids rise along the timeline from 1.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const TaggedSpan& a, const TaggedSpan& b) { return a.range.start < b.range.start; });
  std::vector<ClipRecord> clips;
  clips.reserve(candidates.size());
  for (const TaggedSpan& span : candidates) {
    auto clip = make_clip_record(++counter, 0, span.range.start, span.range.end);
    if (!clip) return std::unexpected(clip.error());
    clip->struck = span.tag == SpanTag::Second;  // the struck spans
    clips.push_back(*std::move(clip));
  }
  return clips;
}

void split_at_cuts(std::vector<ClipRecord>& clips, const CutSet& cuts, int64_t& counter,
                   TimeSet& floored) {
  // Cuts are floored like the clip bounds. The shared counter lets the new clips continue the
  // numbering of the existing ones.
  for (const Rational& cut : cuts) {
    split_clip_at_with_counter(clips, floor_collecting(cut, floored), true, counter);
  }
}

// seam j is the gap between kept[j] and kept[j + 1]; transition is an index into the stored
// transitions.
struct Pairing {
  Rational overlap;
  std::size_t seam = 0;
  std::size_t transition = 0;
};

// Every seam and legacy transition that overlap by a positive length, the
// largest overlap first; ties keep the order made, by seam, then transition.
[[nodiscard]] std::expected<std::vector<Pairing>, RationalError> seam_pairings(
    const std::vector<TimeRange>& kept, const std::vector<SeamTransition>& transitions) {
  std::vector<Pairing> pairings;
  for (std::size_t j = 0; j + 1 < kept.size(); ++j) {
    const TimeRange seam{kept[j].end, kept[j + 1].start};
    for (std::size_t i = 0; i < transitions.size(); ++i) {
      const TimeRange& anchor = transitions[i].anchor;
      const Rational lo = std::max(seam.start, anchor.start);
      const Rational hi = std::min(seam.end, anchor.end);
      // Spans that merely touch do not pair, and past this line hi - lo is positive.
      if (!(lo < hi)) continue;
      auto overlap = rational_checked_sub(hi, lo);
      if (!overlap) return std::unexpected(overlap.error());
      // The error case is handled just above; the inner value is taken without a check and rests
      // on lo < hi.
      pairings.push_back({**overlap, j, i});
    }
  }
  std::stable_sort(pairings.begin(), pairings.end(),
                   [](const Pairing& a, const Pairing& b) { return a.overlap > b.overlap; });
  return pairings;
}

// Gives each seam at most one legacy transition, the pairings taken greedily;
// returns how many transitions found a seam.
[[nodiscard]] std::expected<std::size_t, RationalError> place_seam_transitions(
    std::vector<ClipRecord>& clips, const std::vector<TimeRange>& kept,
    const std::vector<SeamTransition>& transitions, TimeSet& floored) {
  auto pairings = seam_pairings(kept, transitions);
  if (!pairings) return std::unexpected(pairings.error());
  // One slot per kept segment, though there is one seam fewer. The last slot stays empty, and an
  // empty kept list needs no special case.
  std::vector<std::optional<std::size_t>> seam_transition(kept.size());
  std::vector<bool> taken(transitions.size(), false);
  std::size_t placed = 0;
  for (const Pairing& p : *pairings) {
    // Largest overlap first lets more transitions find a place. With seams [4, 6) and [8, 10) and
    // anchors A [5, 10) and B [4, 6), B takes the first seam with 2 and A the second with 2. In
    // the order made, A would take the first seam with 1 and B would get none.
    if (seam_transition[p.seam] || taken[p.transition]) continue;
    seam_transition[p.seam] = p.transition;
    taken[p.transition] = true;
    ++placed;
  }
  for (std::size_t j = 0; j < seam_transition.size(); ++j) {
    if (!seam_transition[j]) continue;
    // kept still holds the times from before flooring, while the clips were built from floored
    // ones, so the seam has to be floored before it can match a source_out.
    const Rational out = floor_collecting(kept[j].end, floored);
    const auto clip = std::ranges::find_if(
        clips, [&](const ClipRecord& c) { return !c.struck && c.source_out == out; });
    if (clip == clips.end()) continue;
    const SeamTransition& legacy = transitions[*seam_transition[j]];
    // The durations are reduced but not floored to the grid.
    clip->tail_transition = Transition{reduced_spec(legacy.video), reduced_spec(legacy.audio)};
  }
  return placed;
}

}  // namespace

// The visitor needs one lambda per error type; a type added to the variant without one will not
// compile.
std::string legacy_conversion_error_text(const LegacyConversionError& error) {
  return std::visit(Overloaded{
                        [](const RationalError& e) { return rational_error_text(e); },
                        [](const TimelineError& e) { return timeline_error_text(e); },
                    },
                    error);
}

// Unites the struck and removed spans, then widens the result where no word stands in the way:
// across gaps, back to 0 and on to the end of the source. Which of the two sets a span came from
// is lost here; struck_spans takes the removed part out again.
IntervalSet align_legacy_spans_to_words(const LegacyCutSets& legacy,
                                        const SourceTranscript& transcript) {
  std::vector<TimeRange> spans;
  for (const IntervalSet* set : {&legacy.struck, &legacy.removed}) {
    std::ranges::copy_if(set->spans, std::back_inserter(spans), is_time_span);
  }
  const IntervalSet all = interval_set_from_ranges(spans);
  if (transcript.words.empty() || all.spans.empty()) return all;

  std::vector<TimeRange> words;
  words.reserve(transcript.words.size());
  for (const SourceWord& word : transcript.words) words.push_back({word.start, word.end});
  std::ranges::stable_sort(words, {}, &TimeRange::start);

  // Joins across silence: a span with no word in the gap before it extends the last.
  std::vector<TimeRange> joined{all.spans.front()};
  // The end of the last joined span only moves forward, so the scan resumes from this index and
  // passes over the words once.
  std::size_t next_word = 0;
  for (std::size_t s = 1; s < all.spans.size(); ++s) {
    const TimeRange& span = all.spans[s];
    next_word = first_word_ending_after(words, next_word, joined.back().end);
    // After [2, 4), the span [5, 7) is joined if the next word is [5, 6), which lies inside it,
    // but stays separate if that word is [4, 5) or reaches into the gap from before 4.
    if (next_word == words.size() || words[next_word].start >= span.start) {
      joined.back().end = span.end;
    } else {
      joined.push_back(span);
    }
  }

  const Rational zero{0, 1};
  const std::size_t first = first_word_ending_after(words, 0, zero);
  // A first span [1, 3) becomes [0, 3) when the first word starts at 1 or later. A word that ends
  // at 0 does not hold it back.
  if (joined.front().start > zero &&
      (first == words.size() || words[first].start >= joined.front().start)) {
    joined.front().start = zero;
  }
  const Rational& duration = transcript.duration;
  if (joined.back().end < duration) {
    // With a duration of 10 and a last span [7, 9), the end moves to 10 unless a word ends after 9
    // and starts before 10.
    const std::size_t after = first_word_ending_after(words, next_word, joined.back().end);
    if (after == words.size() || words[after].start >= duration) joined.back().end = duration;
  }
  return interval_set_from_ranges(joined);
}

// Fails with the first rational or timeline error met; no partly built timeline is returned.
std::expected<LegacyConversion, LegacyConversionError> timeline_from_legacy_cut_sets(
    const SourceTranscript& transcript, const LegacyCutSets& legacy) {
  // Must come before the steps below, which compare and subtract these times.
  if (auto checked = check_stored_times(legacy); !checked) return Fail(checked.error());
  const IntervalSet excluded = align_legacy_spans_to_words(legacy, transcript);
  auto kept = kept_segments_in_source_order(transcript.duration, excluded);
  if (!kept) return Fail(kept.error());
  const IntervalSet struck = struck_spans(excluded, legacy, transcript.duration);

  TimeSet floored;
  int64_t counter = 0;
  // Kept and struck spans are floored in one call and go into a single clip list, tagged so that
  // the struck ones can be marked.
  auto clips = clips_from_spans(
      floor_tagged_spans_to_tick_grid(kept->segments, struck.spans, floored), counter);
  if (!clips) return Fail(clips.error());
  canonicalise_clips(*clips);
  // Runs after canonicalise_clips, which therefore does not see the clips made by these splits.
  split_at_cuts(*clips, legacy.cuts, counter, floored);

  std::size_t placed = 0;
  if (!legacy.transitions.empty()) {
    // Comes after the cuts so that the seam finds the right piece: kept [0, 4) cut at 2 becomes
    // [0, 2) and [2, 4), and the seam at 4 matches the second. The unfloored kept spans are passed
    // because the anchors are unfloored too.
    auto transitions = place_seam_transitions(*clips, kept->segments, legacy.transitions, floored);
    if (!transitions) return Fail(transitions.error());
    placed = *transitions;
  }

  // Besides the timeline this reports how many transitions found no seam and how many distinct
  // times were floored. The second count is complete only now, since cuts and seams add to the set
  // as well.
  LegacyConversion conversion{Timeline{*std::move(clips), {}}, legacy.transitions.size() - placed,
                              floored.size()};
  if (auto valid = validate_timeline(conversion.timeline); !valid) return Fail(valid.error());
  return conversion;
}

}  // namespace vc
