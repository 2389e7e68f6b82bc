// Source time to output (programme) time over a list of kept segments.
//
// Starts and ends map differently, because ends are exclusive: a start inside a cut,
// or at a segment's end, goes to the output start of the kept material that comes
// next in the source; an end that equals a segment's end goes to that segment's
// output end.
//
// Views map every word, so the map is built once per segment list and each lookup
// is a binary search rather than a pass over the segments.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/edit/kept_segments.h"
#include "core/edit/transcript.h"
#include "core/time/rational.h"

namespace vc {

// Built by output_time_map; read only through the functions below.
struct OutputTimeMap {
  std::vector<KeptSegment> segments;  // output order, as given
  std::vector<Rational> output_starts;
  Rational output_duration{};
  std::vector<std::size_t> by_start;  // segment indices by source start, list order on ties
  // The distinct ends of the non-empty segments, ascending, and for each piece
  // between points[k] and points[k + 1] the first segment in list order that
  // covers it. Segments of a valid timeline never overlap, but nothing relies on it.
  std::vector<Rational> points;
  std::vector<std::optional<std::size_t>> owners;
  std::vector<TimeRange> covered;  // the union of the segments, sorted
};

// Fails when an output start or the output duration does not fit.
[[nodiscard]] std::expected<OutputTimeMap, RationalError> output_time_map(
    std::span<const KeptSegment> segments);

// The first segment (list order) with start <= t < end gives its output start plus
// t - start; otherwise the segment with the smallest start at or after t (the
// earlier on ties) gives its output start; otherwise the output duration.
[[nodiscard]] std::expected<Rational, RationalError> source_to_output_time(const OutputTimeMap& map,
                                                                           const Rational& t);

// For an end: the first segment (list order) with start < t <= end gives its output
// start plus t - start; otherwise as source_to_output_time.
[[nodiscard]] std::expected<Rational, RationalError> source_end_to_output_time(
    const OutputTimeMap& map, const Rational& t);

struct WordSpanOutput {
  Rational sort_key{};  // the start word's source start
  Rational output_start{};
  Rational output_end{};
  bool orphaned = false;  // nothing of the span is kept
  bool operator==(const WordSpanOutput&) const = default;
};

// The span from the start of the first word with `start_word` to the end of the
// first word with `end_word`. A missing word gives an orphaned span at output 0. A
// reversed span is orphaned and may end before it starts on the output.
[[nodiscard]] std::expected<WordSpanOutput, RationalError> word_span_output_range(
    std::span<const SourceWord> words, const OutputTimeMap& map, WordId start_word,
    WordId end_word);

// [lo, hi) per pair; the callers order each pair.
std::vector<TimeRange> ranges_from_bounds(const std::vector<std::pair<Rational, Rational>>& bounds);

}  // namespace vc
