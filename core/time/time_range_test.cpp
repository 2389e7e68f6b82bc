/*
 * Checks the range and interval-set functions mostly on small whole-number ranges whose results
 * can be worked out by hand. Fractions come in for reduction, for windows that cut through a span
 * and for flooring to the tick grid. The span helpers build ranges directly, without
 * time_range_new, so reversed ranges can be fed in too.
 */
#include "core/time/time_range.h"

#include <gtest/gtest.h>

#include "core/time/rational_testing.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using testing::q;
TimeRange span(Rational a, Rational b) {
  return TimeRange{a, b};
}
TimeRange span(int64_t a, int64_t b) {
  return TimeRange{q(a), q(b)};
}
using Spans = std::vector<TimeRange>;

TEST(TimeRange, NewRefusesReversed) {
  // Equal ends are the boundary case: an empty range is accepted.
  EXPECT_TRUE(time_range_new(q(2), q(2)));
  auto reversed = time_range_new(q(3), q(2));
  ASSERT_FALSE(reversed);
  EXPECT_EQ(
      invalid_range_text(reversed.error()),
      "time range end Rational { num: 2, den: 1 } precedes start Rational { num: 3, den: 1 }");
}

TEST(IntervalSet, NormalizeMergesOverlapsAndTouches) {
  struct Case {
    Spans in, want;
  };
  // In order: touching spans given out of order, a partial overlap, a real gap that must stay, and
  // a span contained in another.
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
  const IntervalSet half = interval_set_from_ranges({span(q(2, 4), q(3, 4))});
  ASSERT_EQ(half.spans.size(), 1u);
  // The start goes in as 2/4 and must come out as 1/2, since the set holds reduced ends.
  EXPECT_TRUE(identical(half.spans[0].start, q(1, 2)));
  EXPECT_EQ(interval_set_union(IntervalSet{{span(0, 1)}}, IntervalSet{{span(1, 2)}}).spans,
            Spans{span(0, 2)});
}

TEST(IntervalSet, Subtract) {
  struct Case {
    Rational lo, hi;
    Spans want;
  };
  // The windows in turn split the span, cover it, touch its end, are empty, are reversed, and run
  // past its end.
  const Case cases[] = {
      {q(2), q(3), {span(0, 2), span(3, 10)}},
      {q(0), q(10), {}},
      {q(10), q(12), {span(0, 10)}},
      {q(5), q(5), {span(0, 10)}},
      {q(6), q(4), {span(0, 10)}},
      {q(8), q(12), {span(0, 8)}},
  };
  for (const Case& c : cases) {
    IntervalSet set{{span(0, 10)}};
    subtract_interval(set, c.lo, c.hi);
    EXPECT_EQ(set.spans, c.want) << rational_debug_text(c.lo);
  }
}

TEST(IntervalSet, GapsAndCoverage) {
  const Spans spans{span(1, 2), span(3, 4)};
  EXPECT_EQ(gaps_within(spans, q(0), q(5)), (Spans{span(0, 1), span(2, 3), span(4, 5)}));
  // Both window ends fall inside spans, so only the hole between the spans is a gap.
  EXPECT_EQ(gaps_within(spans, q(3, 2), q(7, 2)), Spans{span(2, 3)});
  EXPECT_EQ(gaps_within({}, q(0), q(5)), Spans{span(0, 5)});
  EXPECT_TRUE(gaps_within(spans, q(2), q(2)).empty());

  const IntervalSet set{spans};
  // Half of each span lies in the window: [3/2, 2) and [3, 7/2) add up to 1.
  EXPECT_EQ(*covered_length(set, q(3, 2), q(7, 2)), q(1));
  EXPECT_EQ(*covered_length(set, q(2), q(3)), q(0));
  EXPECT_EQ(*covered_length(IntervalSet{}, q(0), q(3)), q(0));
}

TEST(IntervalSet, KeptSegments) {
  auto kept = kept_segments_in_source_order(q(10), IntervalSet{{span(0, 1), span(9, 10)}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->segments, Spans{span(1, 9)});
  EXPECT_EQ(kept->total, q(8));

  // A zero duration succeeds with nothing in it; it is not an error.
  auto none = kept_segments_in_source_order(q(0), IntervalSet{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->segments.empty());
  EXPECT_EQ(none->total, q(0));

  auto whole = kept_segments_in_source_order(q(4), IntervalSet{});
  EXPECT_EQ(whole->segments, Spans{span(0, 4)});
}

TEST(IntervalSet, FloorTaggedSpans) {
  const Rational tick{1, kTicksPerSecond};
  // One third and two thirds of a tick: distinct off-grid times that both floor to 0.
  const Rational inside_a = *rational_add(q(0), Rational{1, 3 * kTicksPerSecond});
  const Rational inside_b = Rational{2, 3 * kTicksPerSecond};
  TimeSet collected;
  const auto result = floor_tagged_spans_to_tick_grid(
      {span(inside_a, inside_b), span(q(1, 11), q(1, 10))}, {span(q(1, 11), q(1, 2))}, collected);

  // The span inside one tick vanishes; the others are floored and keep their tags.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (TaggedSpan{span(floor_to_tick_grid(q(1, 11)), q(1, 10)), SpanTag::First}));
  EXPECT_EQ(result[1], (TaggedSpan{span(floor_to_tick_grid(q(1, 11)), q(1, 2)), SpanTag::Second}));
  // These two bounds pin the floor to less than one tick below 1/11 without spelling out its
  // value.
  EXPECT_LT(floor_to_tick_grid(q(1, 11)), q(1, 11));
  EXPECT_GT(*rational_add(floor_to_tick_grid(q(1, 11)), tick), q(1, 11));

  // 1/11 is collected once; on-grid ends never are.
  EXPECT_EQ(collected.size(), 3u);
  // The other two entries are the ends of the vanished span, collected although the span was
  // dropped.
  EXPECT_TRUE(collected.contains(q(1, 11)));
  EXPECT_FALSE(collected.contains(q(1, 10)));
}

}  // namespace
}  // namespace vc
