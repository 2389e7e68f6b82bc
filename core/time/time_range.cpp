/*
 * Builds and edits sets of half-open time ranges in exact rational arithmetic. Raw ranges pass
 * through normalize_spans, which sorts and merges them, and the later steps rely on that form:
 * subtraction, gap finding and length sums each walk the spans once from left to right. An
 * arithmetic failure while adding up lengths comes back as an error instead of a partial total.
 */
#include "core/time/time_range.h"

#include <algorithm>

#include "core/time/tick_grid.h"

namespace vc {

bool overlaps(const TimeRange& a, const TimeRange& b) {
  return a.start < b.end && b.start < a.end;
}

std::string invalid_range_text(const InvalidRange& range) {
  return "time range end " + rational_debug_text(range.end) + " precedes start " +
         rational_debug_text(range.start);
}

std::expected<TimeRange, InvalidRange> time_range_new(const Rational& start, const Rational& end) {
  // Only a reversed pair is refused; equal ends give a valid empty range.
  if (end < start) return std::unexpected(InvalidRange{start, end});
  return TimeRange{start, end};
}

IntervalSet normalize_spans(std::vector<TimeRange> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const TimeRange& a, const TimeRange& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  IntervalSet set;
  for (const TimeRange& span : spans) {
    // The strict test joins touching spans: after [0, 1), a span [1, 2) is not pushed but extends
    // the last one to 2.
    if (set.spans.empty() || set.spans.back().end < span.start) {
      set.spans.push_back(span);
    } else if (set.spans.back().end < span.end) {
      // Only a later end is taken, so [1, 2) inside [0, 3) leaves the 3 in place.
      set.spans.back().end = span.end;
    }
  }
  return set;
}

IntervalSet interval_set_from_ranges(const std::vector<TimeRange>& ranges) {
  std::vector<TimeRange> spans;
  spans.reserve(ranges.size());
  for (const TimeRange& range : ranges) {
    const TimeRange span{rational_reduce(range.start), rational_reduce(range.end)};
    // Empty and reversed ranges must go here, because normalize_spans does not filter them.
    if (span.start < span.end) spans.push_back(span);
  }
  return normalize_spans(std::move(spans));
}

IntervalSet interval_set_union(const IntervalSet& a, const IntervalSet& b) {
  std::vector<TimeRange> spans = a.spans;
  spans.insert(spans.end(), b.spans.begin(), b.spans.end());
  return normalize_spans(std::move(spans));
}

void subtract_interval(IntervalSet& set, const Rational& lo_in, const Rational& hi_in) {
  const Rational lo = rational_reduce(lo_in);
  const Rational hi = rational_reduce(hi_in);
  // Needed for correctness, not just speed: an empty window [5, 5) passes the overlap test against
  // [0, 10) and would split it into the touching spans [0, 5) and [5, 10), which a set must hold
  // as one.
  if (lo >= hi) return;
  std::vector<TimeRange> spans;
  // One extra slot, since a window strictly inside a span splits it in two, and with disjoint
  // spans that happens to one span at most.
  spans.reserve(set.spans.size() + 1);
  for (const TimeRange& span : set.spans) {
    if (!overlaps(span, {lo, hi})) {
      spans.push_back(span);
      continue;
    }
    if (span.start < lo) spans.push_back({span.start, lo});
    if (hi < span.end) spans.push_back({hi, span.end});
  }
  set.spans = std::move(spans);
}

std::vector<TimeRange> gaps_within(const std::vector<TimeRange>& spans, const Rational& lo,
                                   const Rational& hi) {
  std::vector<TimeRange> gaps;
  if (lo >= hi) return gaps;
  // Everything in the window before cursor is already covered or reported as a gap. For spans [1,
  // 2) and [3, 4) in [3/2, 7/2), the first moves cursor to 2; the second yields the gap [2, 3) and
  // moves cursor to 7/2, which ends the walk.
  Rational cursor = lo;
  for (const TimeRange& span : spans) {
    if (span.end <= lo) continue;
    if (span.start >= hi) break;
    const Rational gap_end = std::max(span.start, lo);
    if (cursor < gap_end) gaps.push_back({cursor, gap_end});
    if (cursor < span.end) cursor = std::min(span.end, hi);
    if (!(cursor < hi)) break;
  }
  if (cursor < hi) gaps.push_back({cursor, hi});
  return gaps;
}

std::expected<Rational, RationalError> covered_length(const IntervalSet& set, const Rational& lo_in,
                                                      const Rational& hi_in) {
  const Rational lo = rational_reduce(lo_in);
  const Rational hi = rational_reduce(hi_in);
  Rational total{0, 1};
  if (lo >= hi) return total;
  for (const TimeRange& span : set.spans) {
    const Rational start = std::max(span.start, lo);
    const Rational end = std::min(span.end, hi);
    // Spans outside the window clip to an empty or reversed pair and are skipped before the
    // subtraction. The set must be disjoint, as overlapping spans would be counted twice.
    if (!(start < end)) continue;
    auto length = rational_checked_sub(end, start);
    if (!length) return std::unexpected(length.error());
    auto sum = rational_add(total, **length);
    if (!sum) return sum;
    total = *sum;
  }
  return total;
}

std::expected<KeptSegments, RationalError> kept_segments_in_source_order(const Rational& duration,
                                                                         const IntervalSet& set) {
  // A duration of zero or less gives no segments and a total of 0.
  KeptSegments kept{gaps_within(set.spans, Rational{0, 1}, rational_reduce(duration)),
                    Rational{0, 1}};
  for (const TimeRange& segment : kept.segments) {
    auto length = rational_checked_sub(segment.end, segment.start);
    if (!length) return std::unexpected(length.error());
    auto sum = rational_add(kept.total, **length);
    if (!sum) return std::unexpected(sum.error());
    kept.total = *sum;
  }
  return kept;
}

std::vector<TaggedSpan> floor_tagged_spans_to_tick_grid(const std::vector<TimeRange>& first,
                                                        const std::vector<TimeRange>& second,
                                                        TimeSet& collector) {
  auto floor_end = [&collector](const Rational& t) {
    // Recorded whether or not the span survives, so a dropped span still leaves its off-grid ends
    // in collector.
    if (!is_on_tick_grid(t)) collector.insert(rational_reduce(t));
    return floor_to_tick_grid(t);
  };
  std::vector<TaggedSpan> result;
  auto floor_list = [&](const std::vector<TimeRange>& spans, SpanTag tag) {
    for (const TimeRange& span : spans) {
      const TimeRange floored{floor_end(span.start), floor_end(span.end)};
      if (floored.start < floored.end) result.push_back({floored, tag});
    }
  };
  // The result holds the survivors of first, then those of second; it is neither sorted nor merged
  // across the two lists.
  floor_list(first, SpanTag::First);
  floor_list(second, SpanTag::Second);
  return result;
}

}  // namespace vc
