/*
 * Checks the source-to-output mapping in two ways: tables of worked cases, and random segment
 * lists compared with a plain linear implementation of the same rules. The linear functions share
 * no search code with the map, so a mistake in the sorted points or owners shows up as a
 * disagreement. Word spans are then tested on top of the mapping, along with the overflow report.
 */
#include "core/edit/output_time.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

OutputTimeMap map_of(const std::vector<KeptSegment>& segments) {
  auto map = output_time_map(segments);
  EXPECT_TRUE(map);
  return map.value_or(OutputTimeMap{});
}

// One time is mapped both ways in each case, since the two answers part only at certain
// boundaries.
struct MappingCase {
  std::string name;
  std::vector<KeptSegment> segments;
  Rational t;
  Rational start;  // t mapped as a start
  Rational end;    // t mapped as an end
};

TEST(SourceToOutputTime, StartsGoToTheNextKeptMaterialAndEndsStayWithTheirSegment) {
  // The second segment starts at output 5 and the total is 9, so time 9 maps to 5 + 1 = 6.
  const std::vector<KeptSegment> cut{{q(0), q(5)}, {q(8), q(12)}};
  // Source [10, 20) plays at output 0 to 10 and [0, 10) at 10 to 20. Source 20 is therefore the
  // output duration 20 as a start, with nothing after it, but 10 as an end.
  const std::vector<KeptSegment> reordered{{q(10), q(20)}, {q(0), q(10)}};
  const std::vector<MappingCase> cases = {
      {"no segments", {}, q(3), q(0), q(0)},
      {"inside the first segment", cut, q(2), q(2), q(2)},
      {"inside a cut", cut, q(6), q(5), q(5)},
      {"at a segment's end", cut, q(5), q(5), q(5)},
      {"at a segment's start", cut, q(8), q(5), q(5)},
      {"inside the second segment", cut, q(9), q(6), q(6)},
      {"at the last end", cut, q(12), q(9), q(9)},
      {"after all kept material", cut, q(40), q(9), q(9)},
      {"before all kept material", {{q(2), q(4)}, {q(6), q(7)}}, q(1), q(0), q(0)},
      {"before all kept material of a reordered list",
       {{q(6), q(7)}, {q(2), q(4)}},
       q(1),
       q(1),
       q(1)},
      {"reordered, in the segment played second", reordered, q(5), q(15), q(15)},
      {"reordered, in the segment played first", reordered, q(15), q(5), q(5)},
      {"reordered, a shared boundary", reordered, q(10), q(0), q(20)},
      {"reordered, the source end", reordered, q(20), q(20), q(10)},
      {"a zero-length segment is the next start",
       {{q(0), q(2)}, {q(3), q(3)}, {q(5), q(6)}},
       q(5, 2),
       q(2),
       q(2)},
      {"overlap: the first in list order wins", {{q(4), q(8)}, {q(0), q(6)}}, q(5), q(1), q(1)},
      {"overlap: only the later one covers", {{q(4), q(8)}, {q(0), q(6)}}, q(3), q(7), q(7)},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputTimeMap map = map_of(c.segments);
    EXPECT_EQ(source_to_output_time(map, c.t), c.start);
    EXPECT_EQ(source_end_to_output_time(map, c.t), c.end);
  }
}

// The mappings as a plain pass over the list, to hold the binary searches to.
Rational linear_start(const std::vector<KeptSegment>& segments, const Rational& t) {
  std::vector<Rational> starts;
  Rational position{0, 1};
  for (const KeptSegment& s : segments) {
    starts.push_back(position);
    position = *rational_add(position, *kept_length(s));
  }
  // Going through in list order and returning at the first match makes the earlier segment win an
  // overlap.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].start <= t && t < segments[i].end) {
      return *rational_add(starts[i], **rational_checked_sub(t, segments[i].start));
    }
  }
  std::optional<std::size_t> next;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // The strict comparison keeps the earlier segment when two start at the same time.
    if (segments[i].start >= t && (!next || segments[i].start < segments[*next].start)) next = i;
  }
  return next ? starts[*next] : position;
}

Rational linear_end(const std::vector<KeptSegment>& segments, const Rational& t) {
  Rational position{0, 1};
  for (const KeptSegment& s : segments) {
    // The start is excluded and the end included, the reverse of linear_start. At this moment
    // position is still the segment's own output start, as its length is added only after the
    // test.
    if (s.start < t && t <= s.end) {
      return *rational_add(position, **rational_checked_sub(t, s.start));
    }
    position = *rational_add(position, *kept_length(s));
  }
  return linear_start(segments, t);
}

TEST(SourceToOutputTime, AgreesWithAPlainPassOverAnyList) {
  // Small integer times make overlaps, shared ends, empty and reversed segments common.
  std::mt19937 rng(11);
  // Times are halves from 0 to 6, few enough that segments often share them.
  auto time = [&rng] { return q(static_cast<int64_t>(rng() % 13), 2); };
  for (int round = 0; round < 300; ++round) {
    std::vector<KeptSegment> segments(rng() % 6);
    for (KeptSegment& s : segments) {
      s.start = time();
      // About one segment in eight gets an unrelated end, which may lie before its start. The
      // others add a length that can be zero.
      s.end = rng() % 8 == 0 ? time() : *rational_add(s.start, time());
    }
    const OutputTimeMap map = map_of(segments);
    // Steps of a quarter from 0 to 26/4 land both on the half-second points and between them, and
    // go just past 6, the largest start.
    for (int64_t half = 0; half <= 26; ++half) {
      const Rational t = q(half, 4);
      SCOPED_TRACE(::testing::Message() << "round " << round << ", t = " << half << "/4");
      EXPECT_EQ(source_to_output_time(map, t), linear_start(segments, t));
      EXPECT_EQ(source_end_to_output_time(map, t), linear_end(segments, t));
    }
  }
}

TEST(OutputTimeMap, OverflowIsReported) {
  // Each length fits on its own. Adding 1/3 to a value with denominator 2 needs denominator 6, and
  // the numerator then grows to about three times INT64_MAX.
  const std::vector<KeptSegment> segments{{q(0), q(1, 3)}, {q(1), q(INT64_MAX, 2)}};
  EXPECT_EQ(output_time_map(segments).error().kind, RationalErrorKind::Overflow);
}

TEST(WordSpanOutputRange, MapsStartAndEndAndFlagsSpansWithNothingKept) {
  // Id 4 appears twice, at [6, 7) and at [9, 10), to show that the first match is used. The later
  // one would end the span from word 3 at output 5 instead of 2.
  const std::vector<SourceWord> words{plain_word(1, q(0), q(1)), plain_word(2, q(1), q(2)),
                                      plain_word(3, q(5), q(6)), plain_word(4, q(6), q(7)),
                                      plain_word(5, q(8), q(9)), plain_word(4, q(9), q(10))};
  // The second segment starts at output 2. Words 2 to 5 thus run from 1 to 2 + (9 - 7) = 4, while
  // the reversed 5 to 2 runs from 3 back to 2.
  const OutputTimeMap map = map_of({{q(0), q(2)}, {q(7), q(10)}});
  struct Case {
    std::string name;
    WordId start;
    WordId end;
    WordSpanOutput expected;
  };
  const std::vector<Case> cases = {
      {"within kept material", 1, 2, {q(0), q(0), q(2), false}},
      {"across a cut", 2, 5, {q(1), q(1), q(4), false}},
      {"wholly cut keeps the mapped times; the first word 4 ends it",
       3,
       4,
       {q(5), q(2), q(2), true}},
      {"a cut word ending at kept material", 4, 4, {q(6), q(2), q(2), true}},
      {"reversed", 5, 2, {q(8), q(3), q(2), true}},
      {"unknown start word", 9, 2, {q(0), q(0), q(0), true}},
      {"unknown end word", 1, 9, {q(0), q(0), q(0), true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(word_span_output_range(words, map, c.start, c.end), c.expected);
  }
  // Both words exist here, but with nothing kept each time maps to the zero output duration and
  // the span is orphaned.
  EXPECT_EQ(word_span_output_range(words, map_of({}), 1, 2),
            (WordSpanOutput{q(0), q(0), q(0), true}));
}

}  // namespace
}  // namespace vc
