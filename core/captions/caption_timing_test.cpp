/*
 * Covers the three steps of caption timing: rounding to milliseconds, shifting to a range start
 * and cutting cues into highlight phrases. The phrase tests generate evenly spaced words and
 * compare mostly phrase lengths, so each expectation isolates one reason for a phrase to end.
 */
#include "core/captions/caption_timing.h"

#include <gtest/gtest.h>

#include "core/captions/caption_words_testing.h"

namespace vc {
namespace {

using testing::cw;
using testing::q;

TEST(CaptionTiming, MillisecondsRoundHalfUp) {
  // 5/10000 s is exactly 0.5 ms and rounds up to 1; 4999/10000000 s is 0.4999 ms and rounds down
  // to 0. The second word therefore ends before it starts, which the conversion leaves as it is.
  const std::vector<CaptionWord> words = {cw("a", q(1, 3), q(2, 3)),
                                          cw("b", q(5, 10000), q(4999, 10000000))};
  EXPECT_EQ(words_to_timed_words(words), (std::vector<TimedWord>{{"a", 333, 667}, {"b", 1, 0}}));
  const std::vector<CaptionCue> cues = {{"a b", words, q(1, 3), q(2, 3)}};
  EXPECT_EQ(cues_to_ms_spans(cues), (std::vector<CaptionSpan>{{"a b", 333, 667}}));
}

TEST(CaptionTiming, RebasedToTheRangeStart) {
  // The cue starts half a second before the range, so its start and its first word's start become
  // 0, while 51/5 s becomes 1/5 s.
  const std::vector<CaptionCue> cues = {
      {"a b", {cw("a", q(19, 2), q(51, 5)), cw("b", q(11), q(12))}, q(19, 2), q(12)}};
  const auto rebased = rebase_cue_times(cues, q(10));
  ASSERT_TRUE(rebased);
  EXPECT_EQ((*rebased)[0],
            (CaptionCue{"a b", {cw("a", q(0), q(1, 5)), cw("b", q(1), q(2))}, q(0), q(2)}));
  // The denominators are the primes 2^31 - 1 and 2^61 - 1, so the difference needs a denominator
  // near 2^92, which does not fit 64 bits.
  const std::vector<CaptionCue> far = {{"a", {cw("a", q(1, 2147483647), q(1))}, q(0), q(1)}};
  const auto overflow = rebase_cue_times(far, Rational{1, 2305843009213693951});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(rational_error_text(overflow.error()), "rational arithmetic overflowed i64 range");
}

std::vector<size_t> phrase_sizes(const std::vector<CaptionWord>& words) {
  std::vector<size_t> sizes;
  for (const HighlightPhrase& p : split_cue_into_phrases(words)) {
    sizes.push_back(p.past_last - p.first);
  }
  return sizes;
}

// Words of 1/10 s with pauses of `pause` after the first and 1/10 s elsewhere.
std::vector<CaptionWord> spaced(const std::vector<std::string>& texts, Rational pause = q(1, 10)) {
  std::vector<CaptionWord> words;
  Rational at{0, 1};
  for (size_t i = 0; i < texts.size(); ++i) {
    const Rational end = rational_add(at, q(1, 10)).value();
    words.push_back(cw(texts[i], at, end));
    // Only the gap after the first word varies; the others stay at 1/10 s, too short to end a
    // phrase.
    at = rational_add(end, i == 0 ? pause : q(1, 10)).value();
  }
  return words;
}

TEST(CaptionTiming, HighlightPhrases) {
  EXPECT_EQ(phrase_sizes(spaced({"a", "b", "c", "d", "e", "f", "g"})),
            (std::vector<size_t>{3, 3, 1}));
  EXPECT_EQ(phrase_sizes(spaced({"a", "b,", "c", "d"})), (std::vector<size_t>{2, 2}));
  // A pause of exactly 3/10 s ends the phrase after the first word; with 29/100 s below, only the
  // limit of three words applies.
  EXPECT_EQ(phrase_sizes(spaced({"a", "b", "c", "d"}, q(3, 10))), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(phrase_sizes(spaced({"a", "b", "c", "d"}, q(29, 100))), (std::vector<size_t>{3, 1}));
  EXPECT_TRUE(phrase_sizes({}).empty());
  const std::vector<CaptionCue> cues = {{"a b c d", spaced({"a", "b", "c", "d"}), q(0), q(1)}};
  const auto captions = cues_to_timed_captions(cues);
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0].phrases.size(), 2u);
  // Each word and its pause take 0.2 s, so the fourth word starts at 600 ms.
  EXPECT_EQ(captions[0].phrases[1], (std::vector<TimedWord>{{"d", 600, 700}}));
  // The end is the cue's 1 s, not the last word's 700 ms.
  EXPECT_EQ(captions[0].end_ms, 1000);
}

}  // namespace
}  // namespace vc
