/*
 * Works out which source spans a timeline plays and derives lengths, excluded time and crossfade
 * windows from them. kept_runs joins neighbouring playing clips into runs; the segment list and
 * the windows are both built from it, in output order. The excluded set goes the other way, as the
 * complement of the playing clips in source order, and the transcript summary measures words and
 * regions against it. Rational errors from the length sums are passed up at once.
 */
#include "core/edit/kept_segments.h"

#include <algorithm>
#include <cstddef>

#include "core/time/tick_grid.h"

namespace vc {

namespace {

// A kept segment with the index of the last clip that went into it.
struct KeptRun {
  TimeRange source;
  // Needed because the crossfade at a seam is read from the clip that ends the run, not from the
  // one that began it.
  std::size_t last_clip = 0;
};

// Segments and crossfade windows both come from this one grouping, so there is
// always exactly one window per seam.
std::vector<KeptRun> kept_runs(const Timeline& timeline) {
  std::vector<KeptRun> runs;
  const ClipRecord* previous = nullptr;
  for (std::size_t i = 0; i < timeline.clips.size(); ++i) {
    const ClipRecord& clip = timeline.clips[i];
    if (!clip.struck) {
      // Only the clip just before in the list counts. [0, 5) then [5, 10) gives one run [0, 10)
      // with last_clip 1, while [5, 10) then [0, 5) gives two runs, since 10 is not 0.
      const bool extends = !runs.empty() && previous != nullptr && !previous->struck &&
                           previous->source_out == clip.source_in;
      if (extends) {
        runs.back().source.end = clip.source_out;
        runs.back().last_clip = i;
      } else {
        runs.push_back({{clip.source_in, clip.source_out}, i});
      }
    }
    // A struck clip still separates the clips on either side of it.
    previous = &clip;
  }
  return runs;
}

[[nodiscard]] std::expected<Rational, RationalError> total_length(
    const std::vector<KeptSegment>& segments) {
  Rational total{0, 1};
  for (const KeptSegment& segment : segments) {
    auto length = kept_length(segment);
    if (!length) return length;
    auto sum = rational_add(total, *length);
    if (!sum) return sum;
    total = *sum;
  }
  return total;
}

Rational tail_crossfade(const ClipRecord& clip) {
  // A tail with only a video part counts as no crossfade here.
  if (!clip.tail_transition || !clip.tail_transition->audio) return Rational{0, 1};
  return clip.tail_transition->audio->duration;
}

// The spans of X that overlap [lo, hi); X sorted and disjoint.
IntervalSet spans_overlapping(const IntervalSet& x, const Rational& lo, const Rational& hi) {
  // Sorted, disjoint spans have rising starts and ends, which both binary searches need. The
  // bounds are half-open: a span ending exactly at lo or starting exactly at hi is left out.
  auto first = std::partition_point(x.spans.begin(), x.spans.end(),
                                    [&](const TimeRange& span) { return span.end <= lo; });
  auto last = std::partition_point(first, x.spans.end(),
                                   [&](const TimeRange& span) { return span.start < hi; });
  return IntervalSet{std::vector<TimeRange>(first, last)};
}

}  // namespace

std::expected<Rational, RationalError> kept_length(const KeptSegment& segment) {
  return rational_saturating_sub(segment.end, segment.start);
}

std::expected<KeptSegments, RationalError> compute_kept_segments(const Rational& source_duration,
                                                                 const Timeline* timeline) {
  // A null timeline means nothing is excluded. It differs from a timeline without clips, which
  // yields no segments and a total of 0.
  if (timeline == nullptr) return kept_segments_in_source_order(source_duration, IntervalSet{});
  KeptSegments kept;
  for (const KeptRun& run : kept_runs(*timeline)) kept.segments.push_back(run.source);
  auto total = total_length(kept.segments);
  if (!total) return std::unexpected(total.error());
  kept.total = *total;
  return kept;
}

std::expected<KeptSummary, RationalError> timeline_kept_summary(const Rational& source_duration,
                                                                const Timeline* timeline) {
  auto kept = compute_kept_segments(source_duration, timeline);
  if (!kept) return std::unexpected(kept.error());
  return KeptSummary{kept->total, std::move(kept->segments)};
}

IntervalSet excluded_source_intervals(const Rational& source_duration, const Timeline& timeline) {
  // [0, D) minus each playing clip in turn is [0, D) minus their union, which takes
  // one sort instead of a pass over the set per clip.
  std::vector<TimeRange> playing;
  for (const ClipRecord& clip : timeline.clips) {
    if (!clip.struck) playing.push_back({clip.source_in, clip.source_out});
  }
  const IntervalSet played = interval_set_from_ranges(playing);
  const Rational duration = rational_reduce(source_duration.num, source_duration.den);
  return IntervalSet{gaps_within(played.spans, Rational{0, 1}, duration)};
}

std::expected<std::vector<KeptSegment>, RationalError> kept_segments_for_excluded(
    const Rational& source_duration, const Timeline* timeline, const IntervalSet& excluded) {
  // The two orders differ for moved clips. With clips [6, 10) and [0, 4) over 10 seconds, the
  // excluded set {[4, 6)} gives [6, 10), [0, 4), while {[4, 7)} gives [0, 4), [7, 10).
  const bool timeline_order =
      timeline != nullptr && excluded_source_intervals(source_duration, *timeline) == excluded;
  auto kept = timeline_order ? compute_kept_segments(source_duration, timeline)
                             : kept_segments_in_source_order(source_duration, excluded);
  if (!kept) return std::unexpected(kept.error());
  return std::move(kept->segments);
}

std::expected<KeptSummary, RationalError> transcript_kept_summary(const SourceTranscript& source,
                                                                  const Timeline* timeline) {
  const IntervalSet excluded =
      timeline != nullptr ? excluded_source_intervals(source.duration, *timeline) : IntervalSet{};
  std::vector<TimeRange> items;
  items.reserve(source.words.size() + source.non_speech.size());
  for (const SourceWord& word : source.words) items.push_back({word.start, word.end});
  for (const NonSpeechRegion& region : source.non_speech)
    items.push_back({region.start, region.end});
  std::stable_sort(items.begin(), items.end(),
                   [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });

  Rational total{0, 1};
  std::vector<TimeRange> kept_pieces;
  for (const TimeRange& item : items) {
    // Excluded spans that miss the item cannot change its result, so the covered length and the
    // gaps are both worked out on this small subset.
    const IntervalSet near = spans_overlapping(excluded, item.start, item.end);
    auto length = kept_length(item);
    if (!length) return std::unexpected(length.error());
    auto covered = covered_length(near, item.start, item.end);
    if (!covered) return std::unexpected(covered.error());
    // For a word [0, 2) with [0, 1) excluded, the length is 2, the covered part 1 and the kept
    // part 1.
    auto kept = rational_saturating_sub(*length, *covered);
    if (!kept) return std::unexpected(kept.error());
    auto sum = rational_add(total, *kept);
    if (!sum) return std::unexpected(sum.error());
    total = *sum;
    // The pieces of overlapping items may overlap too. They are united only at the end, so the
    // total can be larger than the summed length of the segments.
    for (const TimeRange& piece : gaps_within(near.spans, item.start, item.end)) {
      kept_pieces.push_back(piece);
    }
  }
  return KeptSummary{total, normalize_spans(std::move(kept_pieces)).spans};
}

std::expected<std::vector<CrossfadeWindow>, RationalError> crossfade_windows(
    const Timeline& timeline) {
  const std::vector<KeptRun> runs = kept_runs(timeline);
  std::vector<CrossfadeWindow> windows;
  // Fewer than two runs have no seam. Leaving here also keeps runs.size() - 1 from wrapping and
  // runs[0] from being read when nothing plays.
  if (runs.size() < 2) return windows;
  windows.reserve(runs.size() - 1);
  Rational seam{0, 1};
  auto length = kept_length(runs[0].source);
  if (!length) return std::unexpected(length.error());
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    auto next_length = kept_length(runs[i + 1].source);
    if (!next_length) return std::unexpected(next_length.error());
    auto end = rational_add(seam, *length);
    if (!end) return std::unexpected(end.error());
    // The seam is the sum of the run lengths so far, with no crossfade taken off: runs [0, 2), [4,
    // 5), [8, 9) have seams at 2 and 3.
    seam = *end;
    const Rational fade = tail_crossfade(timeline.clips[runs[i].last_clip]);
    // A fade of 3 between runs of length 4 and 2 is cut down to 2.
    windows.push_back({seam, runs[i].source.end, runs[i + 1].source.start,
                       std::min({fade, *length, *next_length})});
    // The later run of this seam is the earlier run of the next, so its length is carried over
    // instead of being computed again.
    length = next_length;
  }
  return windows;
}

std::expected<void, EditError> range_on_tick_grid(const TimeRange& range) {
  for (const Rational& t : {range.start, range.end}) {
    // Reducing first puts the lowest terms into the error: 2/22 is reported as 1/11.
    const Rational reduced = rational_reduce(t.num, t.den);
    if (!is_on_tick_grid(reduced)) {
      return std::unexpected(edit_error(EditErrorKind::NotOnTickGrid, reduced));
    }
  }
  return {};
}

}  // namespace vc
