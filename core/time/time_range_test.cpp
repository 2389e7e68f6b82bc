#include "core/time/time_range.h"

#include <gtest/gtest.h>

#include "core/time/tick_grid.h"

namespace vc {
namespace {

Rational r(int64_t num, int64_t den = 1) {
  return Rational{num, den};
}
TimeRange span(Rational a, Rational b) {
  return TimeRange{a, b};
}
TimeRange span(int64_t a, int64_t b) {
  return TimeRange{r(a), r(b)};
}
using Spans = std::vector<TimeRange>;

TEST(TimeRange, NewRefusesReversed) {
  EXPECT_TRUE(time_range_new(r(2), r(2)));
  auto reversed = time_range_new(r(3), r(2));
  ASSERT_FALSE(reversed);
  EXPECT_EQ(
      invalid_range_text(reversed.error()),
      "time range end Rational { num: 2, den: 1 } precedes start Rational { num: 3, den: 1 }");
}

TEST(IntervalSet, NormalizeMergesOverlapsAndTouches) {
  struct Case {
    Spans in, want;
  };
  const Case cases[] = {
      {{span(1, 2), span(0, 1)}, {span(0, 2)}},
      {{span(0, 2), span(1, 3)}, {span(0, 3)}},
      {{span(0, 1), span(2, 3)}, {span(0, 1), span(2, 3)}},
      {{span(0, 3), span(1, 2)}, {span(0, 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_spans(c.in).spans, c.want);
}

TEST(IntervalSet, FromRangesDropsEmptyAndReversedAndReduces) {
  EXPECT_TRUE(interval_set_from_ranges({span(2, 2), span(3, 1)}).spans.empty());
  const IntervalSet half = interval_set_from_ranges({span(r(2, 4), r(3, 4))});
  ASSERT_EQ(half.spans.size(), 1u);
  EXPECT_TRUE(identical(half.spans[0].start, r(1, 2)));
  EXPECT_EQ(interval_set_union(IntervalSet{{span(0, 1)}}, IntervalSet{{span(1, 2)}}).spans,
            Spans{span(0, 2)});
}

TEST(IntervalSet, Subtract) {
  struct Case {
    Rational lo, hi;
    Spans want;
  };
  const Case cases[] = {
      {r(2), r(3), {span(0, 2), span(3, 10)}},
      {r(0), r(10), {}},
      {r(10), r(12), {span(0, 10)}},
      {r(5), r(5), {span(0, 10)}},
      {r(6), r(4), {span(0, 10)}},
      {r(8), r(12), {span(0, 8)}},
  };
  for (const Case& c : cases) {
    IntervalSet set{{span(0, 10)}};
    subtract_interval(set, c.lo, c.hi);
    EXPECT_EQ(set.spans, c.want) << rational_debug_text(c.lo);
  }
}

TEST(IntervalSet, GapsAndCoverage) {
  const Spans spans{span(1, 2), span(3, 4)};
  EXPECT_EQ(gaps_within(spans, r(0), r(5)), (Spans{span(0, 1), span(2, 3), span(4, 5)}));
  EXPECT_EQ(gaps_within(spans, r(3, 2), r(7, 2)), Spans{span(2, 3)});
  EXPECT_EQ(gaps_within({}, r(0), r(5)), Spans{span(0, 5)});
  EXPECT_TRUE(gaps_within(spans, r(2), r(2)).empty());

  const IntervalSet set{spans};
  EXPECT_EQ(*covered_length(set, r(3, 2), r(7, 2)), r(1));
  EXPECT_EQ(*covered_length(set, r(2), r(3)), r(0));
  EXPECT_EQ(*covered_length(IntervalSet{}, r(0), r(3)), r(0));
}

TEST(IntervalSet, KeptSegments) {
  auto kept = kept_segments_in_source_order(r(10), IntervalSet{{span(0, 1), span(9, 10)}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->segments, Spans{span(1, 9)});
  EXPECT_EQ(kept->total, r(8));

  auto none = kept_segments_in_source_order(r(0), IntervalSet{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->segments.empty());
  EXPECT_EQ(none->total, r(0));

  auto whole = kept_segments_in_source_order(r(4), IntervalSet{});
  EXPECT_EQ(whole->segments, Spans{span(0, 4)});
}

TEST(IntervalSet, FloorTaggedSpans) {
  const Rational tick{1, kTicksPerSecond};
  const Rational inside_a = *rational_add(r(0), Rational{1, 3 * kTicksPerSecond});
  const Rational inside_b = Rational{2, 3 * kTicksPerSecond};
  TimeSet collected;
  const auto result = floor_tagged_spans_to_tick_grid(
      {span(inside_a, inside_b), span(r(1, 11), r(1, 10))}, {span(r(1, 11), r(1, 2))}, collected);

  // The span inside one tick vanishes; the others are floored and keep their tags.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (TaggedSpan{span(floor_to_tick_grid(r(1, 11)), r(1, 10)), SpanTag::First}));
  EXPECT_EQ(result[1], (TaggedSpan{span(floor_to_tick_grid(r(1, 11)), r(1, 2)), SpanTag::Second}));
  EXPECT_LT(floor_to_tick_grid(r(1, 11)), r(1, 11));
  EXPECT_GT(*rational_add(floor_to_tick_grid(r(1, 11)), tick), r(1, 11));

  // 1/11 is collected once; on-grid ends never are.
  EXPECT_EQ(collected.size(), 3u);
  EXPECT_TRUE(collected.contains(r(1, 11)));
  EXPECT_FALSE(collected.contains(r(1, 10)));
}

}  // namespace
}  // namespace vc
