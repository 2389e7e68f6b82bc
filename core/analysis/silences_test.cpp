/*
 * Checks how stored non-speech regions become a silence list, how that list becomes strike
 * commands, and how caption cues are reported from a range start. The list tests build a
 * transcript from the shared words and some regions, convert it with or without a timeline, and
 * compare range, preceding word and status in order. Later tests cover start ties and the JSON
 * form, failures, commands built from hand-made silences, and cues that begin before the requested
 * range.
 */
#include "core/analysis/silences.h"

#include <gtest/gtest.h>

#include "core/base/poison_mutex.h"
#include "core/edit/timeline_testing.h"
#include "core/json/codec.h"
#include "core/time/tick_grid.h"

namespace vc {
namespace {

using testing::clip;
using testing::q;

// One tick is the smallest step used here to put a duration just past a minimum.
const Rational kTick{1, kTicksPerSecond};

NonSpeechRegion region(Rational start, Rational end, NonSpeechKind kind = NonSpeechKind::Silence) {
  return {start, end, kind};
}

// Dereferences the sum unchecked, so callers must pass values whose sum fits the rational type.
Rational plus(const Rational& a, const Rational& b) {
  return *rational_add(a, b);
}

// Words out of time order in the transcript: 11 starts first, 10 and 12 share
// a start, 12 later in transcript order.
std::vector<SourceWord> words() {
  return {{10, 0, "b", q(3), q(7, 2)}, {11, 1, "a", q(1), q(2)}, {12, 2, "c", q(3), q(4)}};
}

// Source [0, 10): [4, 8) struck, the rest plays.
Timeline struck_middle() {
  return {{clip(1, q(0), q(4)), clip(2, q(4), q(8), [](ClipRecord& c) { c.struck = true; }),
           clip(3, q(8), q(10))},
          {}};
}

// Status defaults to Kept, so cases without a timeline can leave it out.
struct Expected {
  Rational start;
  Rational end;
  std::optional<WordId> after_word;
  SilenceStatus status = SilenceStatus::Kept;
};

TEST(Silences, ListTheRegionsTheFilterPasses) {
  struct Case {
    const char* name;
    std::vector<NonSpeechRegion> regions;
    Rational min_duration;
    std::optional<Timeline> timeline;
    std::vector<Expected> expected;
  };
  // Regions are written in stored order and expectations in start order, so the timeline case also
  // checks sorting: 5, 3, 1, 7 comes back as 1, 3, 5, 7. There [3, 5) plays up to 4 and is struck
  // from there on, hence partially cut, while [5, 6) lies wholly inside the struck [4, 8).
  const Case cases[] = {
      {"exactly the minimum is not listed, one tick longer is",
       {region(q(5), q(6)), region(q(7), plus(q(8), kTick))},
       q(1),
       std::nullopt,
       {{q(7), plus(q(8), kTick), 12}}},
      {"music never appears, whatever its length",
       {region(q(0), q(10), NonSpeechKind::Music), region(q(9), q(10), NonSpeechKind::NoSpeech)},
       q(0),
       std::nullopt,
       {{q(9), q(10), 12}}},
      {"before the first word none; at a word's start the word before; after equal starts the "
       "later one",
       {region(q(1, 2), q(1)), region(q(3), q(7, 2)), region(q(4), q(5))},
       q(0),
       std::nullopt,
       {{q(1, 2), q(1), std::nullopt}, {q(3), q(7, 2), 11}, {q(4), q(5), 12}}},
      {"with a timeline: unplayed is cut, half played partially cut, played kept",
       {region(q(5), q(6)), region(q(3), q(5)), region(q(1), q(2)), region(q(7), q(9))},
       q(0),
       struck_middle(),
       {{q(1), q(2), std::nullopt, SilenceStatus::Kept},
        {q(3), q(5), 11, SilenceStatus::PartiallyCut},
        {q(5), q(6), 12, SilenceStatus::Cut},
        {q(7), q(9), 12, SilenceStatus::PartiallyCut}}},
      {"without a timeline nothing is cut",
       {region(q(5), q(6))},
       q(0),
       std::nullopt,
       {{q(5), q(6), 12, SilenceStatus::Kept}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceTranscript source{words(), c.regions, {}, q(10), {}};
    // A null timeline pointer stands for no timeline, which must leave each status at Kept.
    auto listed = silence_spans_from_regions(source, c.timeline ? &*c.timeline : nullptr,
                                             default_silence_filter(c.min_duration));
    ASSERT_TRUE(listed);
    // This has to stop the test on a mismatch, because the loop below indexes the list by the
    // expected count.
    ASSERT_EQ(listed->size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Expected& e = c.expected[i];
      const Silence& s = (*listed)[i];
      EXPECT_EQ(s.range, (TimeRange{e.start, e.end})) << i;
      // The word is the last one starting strictly before the region: [3, 3.5) gets 11, since 10
      // and 12 start exactly at 3.
      EXPECT_EQ(s.after_word, e.after_word) << i;
      EXPECT_EQ(s.status, e.status) << i;
    }
  }
}

TEST(Silences, EqualStartsKeepStoredOrderAndTheRecordReadsAsOnTheWire) {
  // The two regions starting at 2 differ in kind and length, which makes their order visible after
  // sorting; the one at 6 is stored first but must come last.
  SourceTranscript source{
      words(),
      {region(q(6), q(7)), region(q(2), q(5, 2), NonSpeechKind::NoSpeech), region(q(2), q(3))},
      {},
      q(10),
      {}};
  auto listed = silence_spans_from_regions(source, nullptr, default_silence_filter(q(0)));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  // The duration is worked out from the range, 5/2 - 2 = 1/2, and word 11 precedes because it
  // starts at 1.
  EXPECT_EQ(to_json_text((*listed)[0]),
            R"({"range":{"start":{"num":2,"den":1},"end":{"num":5,"den":2}},)"
            R"("duration":{"num":1,"den":2},"kind":"noSpeech","after_word":11,"status":"kept"})");
  EXPECT_EQ((*listed)[1].kind, NonSpeechKind::Silence);
  EXPECT_EQ((*listed)[1].duration, q(1));
  EXPECT_EQ((*listed)[2].range.start, q(6));
}

TEST(Silences, OverflowFailsTheListAndABackwardRegionIsABrokenStore) {
  // 1/2^40 to 1/3^25: the difference needs a denominator past 64 bits.
  const Rational start{1, int64_t{1} << 40};
  // 3^25 is a little below 2^40, so this end is later than the start and the region is well
  // ordered. The common denominator 2^40 × 3^25 is near 2^80, so subtraction fails although both
  // ends fit.
  const Rational end{1, 847288609443};
  // The valid region comes first, showing that one overflow fails the whole list instead of
  // returning what was already converted.
  SourceTranscript source{{}, {region(q(1), q(2)), region(start, end)}, {}, q(10), {}};
  auto listed = silence_spans_from_regions(source, nullptr, default_silence_filter(q(0)));
  ASSERT_FALSE(listed);
  EXPECT_EQ(rational_error_text(listed.error()), "rational arithmetic overflowed i64 range");

  // An empty region counts as broken just like a backward one; both throw instead of returning an
  // error value.
  for (const NonSpeechRegion& broken : {region(q(3), q(3)), region(q(4), q(3))}) {
    // Replaces the overflowing region too, so that the throw can come from the broken one alone.
    source.non_speech = {broken};
    EXPECT_THROW((void)silence_spans_from_regions(source, nullptr, default_silence_filter(q(0))),
                 InternalError);
  }
}

TEST(Silences, OnlySilencesWithNothingCutAreStruck) {
  // The duration is zero whatever the range, so the expected commands can depend on range and
  // status alone.
  const auto silence = [](Rational start, Rational end, SilenceStatus status) {
    return Silence{{start, end}, q(0), NonSpeechKind::Silence, std::nullopt, status};
  };
  const auto strike = [](Rational start, Rational end) -> Command {
    return ToggleStrike{{start, end}};
  };
  const struct {
    const char* name;
    std::vector<Silence> silences;
    std::vector<Command> expected;
  } cases[] = {
      {"kept ones in list order",
       {silence(q(5), q(6), SilenceStatus::Kept), silence(q(1), q(2), SilenceStatus::Kept)},
       {strike(q(5), q(6)), strike(q(1), q(2))}},
      {"partly and wholly cut ones are skipped",
       {silence(q(1), q(2), SilenceStatus::PartiallyCut), silence(q(3), q(4), SilenceStatus::Kept),
        silence(q(5), q(6), SilenceStatus::Cut)},
       {strike(q(3), q(4))}},
      {"every one cut gives nothing",
       {silence(q(1), q(2), SilenceStatus::Cut), silence(q(3), q(4), SilenceStatus::PartiallyCut)},
       {}},
      {"no silences", {}, {}},
  };
  for (const auto& c : cases) {
    // Vector equality also checks order: [5, 6) must stay ahead of [1, 2), as in the input.
    EXPECT_EQ(strike_commands_for_uncut_silences(c.silences), c.expected) << c.name;
  }
}

TEST(SpeechIntervals, CaptionCuesFromTheRangeStart) {
  // Two cues: [0, 1.5) and, after a pause longer than the cue gap, [4, 5).
  SourceTranscript source{
      {{1, 0, "one", q(0), q(1, 2)}, {2, 1, "two", q(1), q(3, 2)}, {3, 2, "three", q(4), q(5)}},
      {},
      {},
      q(10),
      {}};
  const EditState state;
  // With the range starting at 1/4 and no end, both cues are shifted back by 0.25, and the first
  // keeps its negative start instead of being clipped to zero.
  auto spans = caption_cue_spans(source, state, {q(1, 4), std::nullopt}, false);
  ASSERT_TRUE(spans);
  // The result has two layers, failure outside and absence inside; both need checking before the
  // double dereference.
  ASSERT_TRUE(*spans);
  // These quarter values are exact in binary floating point, so plain equality is enough.
  EXPECT_EQ(**spans, (std::vector<SpeechInterval>{{-0.25f, 1.25f}, {3.75f, 4.75f}}));

  // The last word ends at 5, so [6, 8) holds no cue: that is a success with an empty optional, not
  // an error.
  auto none = caption_cue_spans(source, state, {q(6), q(8)}, false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace vc
