// What the programme plays of the source: the kept segments of an edit in output
// order, the source time it leaves out, the kept time of the transcript and the
// crossfade windows at the seams.
//
// Without a timeline the whole source [0, D) is kept. Every sum is exact; a step
// whose result does not fit in 64 bits fails with the overflow error and gives no
// partial result.
#pragma once

#include <expected>
#include <vector>

#include "core/edit/edit_error.h"
#include "core/edit/timeline.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"
#include "core/time/time_range.h"

namespace vc {

// A source span that the programme plays without a cut. Lists of kept segments are
// in output order: a segment starts on the output where the ones before it end.
using KeptSegment = TimeRange;

// The kept time and the kept source spans, as the kept-time queries report them.
struct KeptSummary {
  Rational total{};
  std::vector<TimeRange> segments;
  bool operator==(const KeptSummary&) const = default;
};

// One seam between two consecutive kept segments. The seam sits where plain
// concatenation puts it: a crossfade never shortens the programme.
struct CrossfadeWindow {
  Rational output_seam{};  // output end of the earlier segment
  Rational out_point{};    // source end of the earlier segment
  Rational in_point{};     // source start of the later segment
  Rational duration{};     // at most the length of either segment
  bool operator==(const CrossfadeWindow&) const = default;
};

// end - start, or 0 when the segment does not run forward.
[[nodiscard]] std::expected<Rational, RationalError> kept_length(const KeptSegment& segment);

// The clips that play, in timeline order; a clip extends the segment before it when
// the clip visited just before plays and ends where this one starts in the source.
// `segments` are in output order and `total` is the output duration.
[[nodiscard]] std::expected<KeptSegments, RationalError> compute_kept_segments(
    const Rational& source_duration, const Timeline* timeline);

// The timeline's kept segments with the output duration as their total.
[[nodiscard]] std::expected<KeptSummary, RationalError> timeline_kept_summary(
    const Rational& source_duration, const Timeline* timeline);

// The source time in [0, D) that no playing clip covers: struck material and
// everything outside the clips.
IntervalSet excluded_source_intervals(const Rational& source_duration, const Timeline& timeline);

// The timeline's own kept segments (output order) when `excluded` is exactly the
// timeline's excluded set; otherwise the complement of `excluded` in source order.
[[nodiscard]] std::expected<std::vector<KeptSegment>, RationalError> kept_segments_for_excluded(
    const Rational& source_duration, const Timeline* timeline, const IntervalSet& excluded);

// The kept time of the words and non-speech regions: `total` sums each item's kept
// length (overlapping items count once each), `segments` is the union of the kept
// parts in source order.
[[nodiscard]] std::expected<KeptSummary, RationalError> transcript_kept_summary(
    const SourceTranscript& source, const Timeline* timeline);

// One window per seam between kept segments, in output order; the duration is the
// audio tail crossfade of the last clip before the seam, bounded by both segments,
// and 0 where there is none.
[[nodiscard]] std::expected<std::vector<CrossfadeWindow>, RationalError> crossfade_windows(
    const Timeline& timeline);

// NotOnTickGrid for the first end (start, then end) that is not a whole number of
// ticks, carrying that end reduced.
[[nodiscard]] std::expected<void, EditError> range_on_tick_grid(const TimeRange& range);

}  // namespace vc
