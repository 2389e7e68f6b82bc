// Half-open ranges of source time and sets of disjoint ranges.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/time/rational.h"

namespace vc {

struct TimeRange {
  Rational start;
  Rational end;
  bool operator==(const TimeRange&) const = default;
};

// The ranges share a positive length; ranges that only touch do not overlap.
//   [---a---)                [---a---)
//        [---b---)   yes             [---b---)   no
bool overlaps(const TimeRange& a, const TimeRange& b);

struct InvalidRange {
  Rational start;
  Rational end;
};

// "time range end {end} precedes start {start}", each in the debug spelling.
std::string invalid_range_text(const InvalidRange& range);
[[nodiscard]] std::expected<TimeRange, InvalidRange> time_range_new(const Rational& start,
                                                                    const Rational& end);

// Sorted, non-empty spans, each ending strictly before the next begins:
// touching spans are held as one.
struct IntervalSet {
  std::vector<TimeRange> spans;
  bool operator==(const IntervalSet&) const = default;
};

// Sorts non-empty spans and merges those that overlap or touch.
IntervalSet normalize_spans(std::vector<TimeRange> spans);

// Reduces, drops empty and reversed ranges, then normalises.
IntervalSet interval_set_from_ranges(const std::vector<TimeRange>& ranges);

IntervalSet interval_set_union(const IntervalSet& a, const IntervalSet& b);

// Removes [lo, hi) from the set; an empty or reversed window changes nothing.
void subtract_interval(IntervalSet& set, const Rational& lo, const Rational& hi);

// The parts of [lo, hi) that no span covers, in order; spans sorted and disjoint.
std::vector<TimeRange> gaps_within(const std::vector<TimeRange>& spans, const Rational& lo,
                                   const Rational& hi);

[[nodiscard]] std::expected<Rational, RationalError> covered_length(const IntervalSet& set,
                                                                    const Rational& lo,
                                                                    const Rational& hi);

struct KeptSegments {
  std::vector<TimeRange> segments;
  Rational total;
};

// The source time in [0, duration) outside the set, in source order.
[[nodiscard]] std::expected<KeptSegments, RationalError> kept_segments_in_source_order(
    const Rational& duration, const IntervalSet& set);

// Which of two lists a span came from.
enum class SpanTag { First, Second };

struct TaggedSpan {
  TimeRange range;
  SpanTag tag = SpanTag::First;
  bool operator==(const TaggedSpan&) const = default;
};

// A sorted set of distinct times; ordered by exact value.
struct RationalLess {
  bool operator()(const Rational& a, const Rational& b) const { return a < b; }
};
using TimeSet = std::set<Rational, RationalLess>;

// Floors both ends of every span onto the grid, collecting each off-grid end
// first, and drops spans that flooring empties; each keeps the tag of its list.
std::vector<TaggedSpan> floor_tagged_spans_to_tick_grid(const std::vector<TimeRange>& first,
                                                        const std::vector<TimeRange>& second,
                                                        TimeSet& collector);

}  // namespace vc
