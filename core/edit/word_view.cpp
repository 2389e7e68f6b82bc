/*
 * Works out for each word whether it is kept, cut or partly cut, why it is cut, and where it lands
 * in the output. Everything is measured on sets of source time: a word's length is compared with
 * how much of it the excluded, playing or present material covers. Results are joined by position
 * in source.words, so the vectors must stay in that order until they are joined. Fraction
 * arithmetic can fail, and the first error ends the call. Without a timeline nothing is excluded.
 */
#include "core/edit/word_view.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/edit/fillers.h"
#include "core/edit/kept_segments.h"

namespace vc {

namespace {

// How much of [lo, hi) the set covers, visiting only the spans that meet it.
[[nodiscard]] std::expected<Rational, RationalError> covered_within(const IntervalSet& set,
                                                                    const Rational& lo,
                                                                    const Rational& hi) {
  Rational total{0, 1};
  // An empty or reversed range covers nothing, so a word without length always measures zero.
  if (!(lo < hi)) return total;
  // The binary search needs spans in ascending order that do not overlap. A span that ends exactly
  // at lo shares no time with the range and is skipped.
  auto span = std::partition_point(set.spans.begin(), set.spans.end(),
                                   [&](const TimeRange& s) { return s.end <= lo; });
  for (; span != set.spans.end() && span->start < hi; ++span) {
    // Each span is trimmed to the range: for [2, 6) and a span [4, 9) this adds 6 - 4 = 2.
    auto length = rational_saturating_sub(std::min(span->end, hi), std::max(span->start, lo));
    if (!length) return length;
    auto sum = rational_add(total, *length);
    if (!sum) return sum;
    total = *sum;
  }
  return total;
}

// Uses the same subtraction as covered_within, because word_statuses tests the two results for
// equality.
[[nodiscard]] std::expected<Rational, RationalError> word_length(const SourceWord& word) {
  return rational_saturating_sub(word.end, word.start);
}

// After a move the clips may be listed out of source order, while covered_within searches ordered
// spans, so the ranges go through an interval set.
IntervalSet clip_union(const Timeline& timeline, bool playing_only) {
  std::vector<TimeRange> ranges;
  ranges.reserve(timeline.clips.size());
  for (const ClipRecord& clip : timeline.clips) {
    if (!playing_only || !clip.struck) ranges.push_back({clip.source_in, clip.source_out});
  }
  return interval_set_from_ranges(ranges);
}

// A word can lose one part to a struck clip and another to a gap between clips, which gives Mixed.
// With neither amount above zero there is no kind.
std::optional<CutKind> cut_kind_of(const Rational& struck, const Rational& removed) {
  const Rational zero{0, 1};
  if (struck > zero && removed > zero) return CutKind::Mixed;
  if (struck > zero) return CutKind::Struck;
  if (removed > zero) return CutKind::Removed;
  return std::nullopt;
}

// Why each word's cut part is cut: material inside a struck clip is struck,
// material outside every clip is removed.
[[nodiscard]] std::expected<std::vector<std::optional<CutKind>>, RationalError> word_cut_kinds(
    std::span<const SourceWord> words, const Timeline& timeline) {
  // The two unions separate the reasons. For a word [0, 4), a struck clip [1, 2) and a playing
  // clip [2, 4), the playing set covers 2 and the full set 3. So 3 - 2 = 1 is struck, 4 - 3 = 1 is
  // removed, and the kind is Mixed.
  const IntervalSet all = clip_union(timeline, false);
  const IntervalSet playing = clip_union(timeline, true);
  std::vector<std::optional<CutKind>> kinds;
  kinds.reserve(words.size());
  for (const SourceWord& word : words) {
    auto length = word_length(word);
    if (!length) return std::unexpected(length.error());
    auto kept = covered_within(playing, word.start, word.end);
    if (!kept) return std::unexpected(kept.error());
    auto present = covered_within(all, word.start, word.end);
    if (!present) return std::unexpected(present.error());
    auto struck = rational_saturating_sub(*present, *kept);
    if (!struck) return std::unexpected(struck.error());
    auto removed = rational_saturating_sub(*length, *present);
    if (!removed) return std::unexpected(removed.error());
    kinds.push_back(cut_kind_of(*struck, *removed));
  }
  return kinds;
}

// Views with status, display text and speaker, then the filler flags.
[[nodiscard]] std::expected<std::vector<WordView>, RationalError> classify_words(
    const SourceTranscript& source, const EditState& state, const IntervalSet& excluded,
    const FillerVocabulary& vocabulary) {
  auto statuses = word_statuses(source.words, excluded);
  if (!statuses) return std::unexpected(statuses.error());
  std::vector<WordView> views;
  views.reserve(source.words.size());
  for (std::size_t i = 0; i < source.words.size(); ++i) {
    const SourceWord& word = source.words[i];
    WordView view;
    view.id = word.id;
    view.seq = word.seq;
    // Corrections are applied before the filler search below, which therefore sees the corrected
    // text.
    view.text = word_display_text(state, word);
    view.status = (*statuses)[i];
    if (const auto speaker = source.word_speakers.find(word.id);
        speaker != source.word_speakers.end()) {
      view.speaker_id = speaker->second;
    }
    views.push_back(std::move(view));
  }
  // Fillers are found over the whole list, as a span may hold several words, so the flags need a
  // second pass. They are set by id, so words that share an id share the flag.
  std::unordered_set<WordId> filler_ids;
  for (const FillerSpan& span : find_filler_spans(views, vocabulary)) {
    filler_ids.insert(span.word_ids.begin(), span.word_ids.end());
  }
  for (WordView& view : views) view.filler = filler_ids.contains(view.id);
  return views;
}

// The id of the word with the greatest start before t, the later in reading order
// among equal starts. `order` holds word indices sorted by (start, index).
std::optional<WordId> word_before(std::span<const SourceWord> words,
                                  const std::vector<std::size_t>& order, const Rational& t) {
  // The comparison is strict, so a word that starts exactly at t does not count as before it.
  // Among equal starts the last entry in `order` wins, which is why the order must be sorted by
  // index as well.
  auto after = std::partition_point(order.begin(), order.end(),
                                    [&](std::size_t i) { return words[i].start < t; });
  if (after == order.begin()) return std::nullopt;
  return words[*std::prev(after)].id;
}

const NonSpeechRegion* region_containing(std::span<const NonSpeechRegion> regions,
                                         const Rational& t) {
  // Regions are half-open, so a time on the border of two adjoining regions belongs to the later
  // one. If regions overlap, the first in the list is taken.
  auto region = std::find_if(regions.begin(), regions.end(),
                             [&](const NonSpeechRegion& r) { return r.start <= t && t < r.end; });
  return region == regions.end() ? nullptr : &*region;
}

}  // namespace

const Timeline* edit_timeline(const EditState& state) {
  return state.timeline ? &state.timeline->timeline : nullptr;
}

// The reference points either into the state's corrections or into the word, so both must outlive
// its use.
const std::string& word_display_text(const EditState& state, const SourceWord& word) {
  const auto correction = state.corrections.find(word.id);
  return correction != state.corrections.end() ? correction->second : word.text;
}

IntervalSet view_excluded_set(const Rational& source_duration, const Timeline* timeline) {
  if (timeline == nullptr) return IntervalSet{};
  return excluded_source_intervals(source_duration, *timeline);
}

std::expected<std::vector<WordStatus>, RationalError> word_statuses(
    std::span<const SourceWord> words, const IntervalSet& excluded) {
  std::vector<WordStatus> statuses;
  statuses.reserve(words.size());
  for (const SourceWord& word : words) {
    auto length = word_length(word);
    if (!length) return std::unexpected(length.error());
    auto covered = covered_within(excluded, word.start, word.end);
    if (!covered) return std::unexpected(covered.error());
    // Zero is tested first on purpose: a word without length is covered by 0, which also equals
    // its length, and would otherwise count as Cut.
    if (*covered == Rational{0, 1}) {
      statuses.push_back(WordStatus::Kept);
    } else {
      statuses.push_back(*covered == *length ? WordStatus::Cut : WordStatus::PartiallyCut);
    }
  }
  return statuses;
}

std::expected<OutputTimeMap, RationalError> timeline_order_map(const Rational& source_duration,
                                                               const Timeline* timeline,
                                                               const IntervalSet& excluded) {
  auto segments = kept_segments_for_excluded(source_duration, timeline, excluded);
  if (!segments) return std::unexpected(segments.error());
  return output_time_map(*segments);
}

std::expected<WordPlacement, RationalError> word_placement(const SourceTranscript& source,
                                                           const Timeline* timeline) {
  // One excluded set feeds both the map and the statuses, so the two cannot disagree about what is
  // cut.
  const IntervalSet excluded = view_excluded_set(source.duration, timeline);
  auto map = timeline_order_map(source.duration, timeline, excluded);
  if (!map) return std::unexpected(map.error());
  // Only the statuses of the views are read, so the filler pass is left out.
  auto statuses = word_statuses(source.words, excluded);
  if (!statuses) return std::unexpected(statuses.error());
  return WordPlacement{std::move(*map), std::move(*statuses)};
}

std::expected<std::vector<WordView>, RationalError> compute_word_views(
    const SourceTranscript& source, const EditState& state, const FillerVocabulary& vocabulary) {
  const Timeline* timeline = edit_timeline(state);
  auto views =
      classify_words(source, state, view_excluded_set(source.duration, timeline), vocabulary);
  // Without a timeline there are no clips to give a reason, so cut_kind stays empty on every view.
  if (!views || timeline == nullptr) return views;
  auto kinds = word_cut_kinds(source.words, *timeline);
  if (!kinds) return std::unexpected(kinds.error());
  for (std::size_t i = 0; i < views->size(); ++i) (*views)[i].cut_kind = (*kinds)[i];
  return views;
}

std::expected<std::vector<WordView>, RationalError> word_views_with_default_fillers(
    const SourceTranscript& source, const EditState& state) {
  return compute_word_views(source, state, default_filler_words());
}

std::expected<std::vector<WordTiming>, RationalError> word_timeline(const SourceTranscript& source,
                                                                    const Timeline* timeline) {
  auto placement = word_placement(source, timeline);
  if (!placement) return std::unexpected(placement.error());
  std::vector<WordTiming> timings;
  timings.reserve(source.words.size());
  for (std::size_t i = 0; i < source.words.size(); ++i) {
    const SourceWord& word = source.words[i];
    auto start = source_to_output_time(placement->map, word.start);
    if (!start) return std::unexpected(start.error());
    // The end has its own mapping because one source time can have two places. With clips listed
    // as [5, 10), [0, 5), time 5 is output 0 as a start but output 10 as an end.
    auto end = source_end_to_output_time(placement->map, word.end);
    if (!end) return std::unexpected(end.error());
    // A word across a moved cut can end before it starts in the output. In that same list a word
    // [4, 6) starts at 9 and ends at 1, and the max turns this into an empty range at 9.
    timings.push_back({word.id,
                       word.seq,
                       placement->statuses[i],
                       {word.start, word.end},
                       {*start, std::max(*start, *end)}});
  }
  // Words that share an output start, as cut ones can, are put in source order, and full ties keep
  // transcript order. From here on positions no longer match source.words.
  std::stable_sort(timings.begin(), timings.end(), [](const WordTiming& a, const WordTiming& b) {
    if (a.output.start != b.output.start) return a.output.start < b.output.start;
    return a.source.start < b.source.start;
  });
  return timings;
}

std::vector<TranscriptMarker> transcript_markers(const SourceTranscript& source,
                                                 const Timeline* timeline) {
  std::vector<TranscriptMarker> markers;
  if (timeline == nullptr) return markers;
  std::vector<Rational> points = through_edit_points(timeline->clips);
  if (points.empty()) return markers;
  // The points come in clip order, which a move can change; sorting puts the markers in source
  // time order.
  std::stable_sort(points.begin(), points.end());

  std::vector<std::size_t> order(source.words.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted instead of the words, which are const here. Stability keeps equal starts in
  // reading order, as word_before needs.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return source.words[a].start < source.words[b].start;
  });
  for (const Rational& t : points) {
    const NonSpeechRegion* region = region_containing(source.non_speech, t);
    // A through edit outside every non-speech region gets no marker.
    if (region == nullptr) continue;
    markers.push_back({t, region->kind, word_before(source.words, order, t)});
  }
  return markers;
}

std::vector<Rational> through_edit_points(const std::vector<ClipRecord>& clips) {
  std::vector<Rational> points;
  for (const ClipRecord& clip : clips) {
    // Only the flag decides, so struck clips give points too, and the points come in list order.
    if (clip.through_edit) points.push_back(clip.source_in);
  }
  return points;
}

}  // namespace vc
