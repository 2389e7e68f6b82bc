/*
 * Checks how words become caption cues, first on hand-made runs passed straight to the grouping,
 * then from a transcript and its edit through the full build. Most grouping tests compare only the
 * number of words in each cue, and the times are chosen so that a single rule can cause the break.
 * Exact rationals allow a limit to be tested both at its value and one tiny step past it.
 */
#include "core/captions/caption_cues.h"

#include <gtest/gtest.h>

#include "core/captions/caption_text.h"
#include "core/captions/caption_words_testing.h"
#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using testing::clip;
using testing::cw;
using testing::q;
using testing::state_with;
using testing::struck_clip;
using testing::transcript;
using testing::word;

// Added to a time that sits exactly on a limit, to show that the limit itself still joins and
// anything beyond it splits.
constexpr Rational kTick{1, 254016000000};

Rational plus(Rational a, Rational b) {
  // A failed addition throws from value(), so no wrong time slips into a case.
  return rational_add(a, b).value();
}

// Words of 1/10 s every 2/10 s, one per text.
std::vector<CaptionWord> close_words(const std::vector<std::string>& texts) {
  // The gaps of 1/10 s stay below the 7/10 s pause, and even 13 words end at 2.5 s, so only word
  // count, punctuation or width can close a cue here.
  std::vector<CaptionWord> words;
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto n = static_cast<int64_t>(i);
    words.push_back(cw(texts[i], q(2 * n, 10), q(2 * n + 1, 10)));
  }
  return words;
}

std::vector<size_t> cue_sizes(const std::vector<CaptionCue>& cues) {
  std::vector<size_t> sizes;
  for (const CaptionCue& cue : cues) sizes.push_back(cue.words.size());
  return sizes;
}

TEST(GroupRunIntoCues, ClosesAtPausesSizeDurationAndPunctuation) {
  struct Case {
    std::string name;
    std::vector<CaptionWord> run;
    bool punctuation_cues;
    std::vector<size_t> expected;
  };
  const std::vector<std::string> thirteen(13, "word");
  std::vector<std::string> comma_after_eight(9, "w");
  comma_after_eight[7] = "eight,";
  std::vector<std::string> comma_after_seven(9, "w");
  comma_after_seven[6] = "seven,";
  const std::string ten = "aaaaaaaaaa";  // 200 units
  // A comma closes a cue only when more than 7 words are in it, hence {8, 1} against {9}. When the
  // line is full, the cue ends at its last punctuated word and the words after it move on with the
  // new one, giving {1, 3}; with no such word the whole group closes, giving {3, 2}.
  const std::vector<Case> cases = {
      {"0.7 s apart stays", {cw("a", q(0), q(1)), cw("b", q(17, 10), q(2))}, false, {2}},
      {"one tick more splits",
       {cw("a", q(0), q(1)), cw("b", plus(q(17, 10), kTick), q(2))},
       false,
       {1, 1}},
      {"13 words", close_words(thirteen), false, {12, 1}},
      {"exactly 7 s joins", {cw("a", q(0), q(1)), cw("b", q(15, 10), q(7))}, false, {2}},
      {"past 7 s splits",
       {cw("a", q(0), q(1)), cw("b", q(15, 10), plus(q(7), kTick))},
       false,
       {1, 1}},
      {"a full stop", close_words({"Hello.", "world"}), true, {1, 1}},
      {"a full stop without punctuation cues", close_words({"Hello.", "world"}), false, {2}},
      {"a full stop before a closing quote", close_words({"said.\u201D", "next"}), true, {1, 1}},
      {"a comma after eight words", close_words(comma_after_eight), true, {8, 1}},
      {"a comma after seven words", close_words(comma_after_seven), true, {9}},
      {"the width splits at an earlier comma",
       close_words({ten + ",", ten, ten, ten}),
       true,
       {1, 3}},
      {"the width with no comma closes the whole group",
       close_words({ten, ten, ten, ten, ten}),
       true,
       {3, 2}},
      {"no words", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cue_sizes(group_run_into_cues(c.run, c.punctuation_cues)), c.expected);
  }
}

TEST(MakeCaptionCue, JoinsTextsFromFirstStartToLastEnd) {
  // The first word outlasts the second, so the expected end of 2 s shows that the last word's end
  // is taken and not the latest one.
  const std::vector<CaptionWord> run = {cw("a", q(0), q(5)), cw("b", q(1), q(2))};
  const std::vector<size_t> both = {0, 1};
  EXPECT_EQ(make_caption_cue(run, both), (CaptionCue{"a b", run, q(0), q(2)}));
}

// Words of 1/2 s at every whole second of a 20 s source.
SourceTranscript each_second(int64_t seconds) {
  // The 1/2 s gaps never count as a pause. In unbroken play seven words last 6.5 s and an eighth
  // would make 7.5 s, so the 7 s limit closes a cue after seven.
  std::vector<SourceWord> words;
  for (int64_t s = 0; s < seconds; ++s) {
    words.push_back(word(s + 1, q(s), q(2 * s + 1, 2), "w" + std::to_string(s)));
  }
  return transcript(q(seconds), std::move(words));
}

std::vector<CaptionCue> cues_of(const SourceTranscript& source, const EditState& state,
                                CaptionRange range = {}) {
  auto cues = build_caption_cues(source, state, range, false);
  EXPECT_TRUE(cues);
  // On an error the expectation above has already failed; the empty list lets the test run on.
  return cues.value_or(std::vector<CaptionCue>{});
}

TEST(BuildCaptionCues, EmptyTextsFoldIntoTheWordTheyTouch) {
  const SourceTranscript source =
      transcript(q(10), {word(1, q(0), q(1), "a"), word(2, q(1), q(2), ""),
                         word(3, q(11, 5), q(12, 5), ""), word(4, q(5, 2), q(3), "b")});
  // Word 2 starts where "a" ends and stretches it to 2 s, which also cuts the gap before "b" from
  // 1.5 s to 0.5 s and keeps one cue. Word 3 starts at 2.2 s, touches nothing and is dropped.
  const auto cues = cues_of(source, EditState{});
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].words, (std::vector{cw("a", q(0), q(2)), cw("b", q(5, 2), q(3))}));
}

TEST(BuildCaptionCues, RangeEdgesKeepStraddlingWordsWhole) {
  const SourceTranscript source =
      transcript(q(30), {word(1, q(9), q(10), "before"), word(2, q(19, 2), q(21, 2), "straddles"),
                         word(3, q(15), q(16), "inside"), word(4, q(20), q(21), "after")});
  // Both edges are exclusive: "before" ends exactly at 10 s and "after" starts exactly at 20 s, so
  // neither is heard.
  const auto cues = cues_of(source, EditState{}, {q(10), q(20)});
  std::vector<std::string> texts;
  for (const CaptionCue& cue : cues) {
    for (const CaptionWord& w : cue.words) texts.push_back(w.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"straddles", "inside"}));
  EXPECT_EQ(cues.front().start, q(19, 2));
}

TEST(BuildCaptionCues, RunsFollowTheSourceOrderOfTheClips) {
  // In source order with a cut: one run, the cut closing up the pause.
  const SourceTranscript short_source = each_second(6);
  // Word w3 is cut, and w4 moves from 4 s to 3 s, 0.5 s after w2 ends.
  const auto in_order =
      cues_of(short_source, state_with({clip(1, q(0), q(3)), clip(2, q(4), q(6))}));
  EXPECT_EQ(cue_sizes(in_order), (std::vector<size_t>{5}));

  const SourceTranscript source = each_second(10);
  // The second half played first: output 5 s is where source 0 s plays.
  const auto moved = cues_of(source, state_with({clip(1, q(5), q(10)), clip(2, q(0), q(5))}));
  // Without the seam the 7 s limit would give {7, 3}, so {5, 5} can only come from the split at 5
  // s.
  EXPECT_EQ(cue_sizes(moved), (std::vector<size_t>{5, 5}));
  for (const CaptionCue& cue : moved) EXPECT_FALSE(cue.start < q(5) && q(5) < cue.end);

  // A struck clip after the moved one makes no seam.
  const auto struck = cues_of(
      source, state_with({clip(1, q(5), q(10)), struck_clip(2, q(0), q(3)), clip(3, q(3), q(5))}));
  // Words w5 to w9, then w3 and w4, play without a pause and end at 6.5 s, so they fit one cue.
  EXPECT_EQ(cue_sizes(struck), (std::vector<size_t>{7}));

  // With nothing left to hear the result is an empty list, not an error.
  const auto all_cut = cues_of(source, state_with({struck_clip(1, q(0), q(10))}));
  EXPECT_TRUE(all_cut.empty());
  EXPECT_TRUE(cues_of(transcript(q(5), {}), EditState{}).empty());
}

TEST(BuildCaptionCues, AnOverflowingMappingIsTheTimeError) {
  // Kept material from 1/p1 s, and a word at 1/p2 s: its output time 1/p2 - 1/p1
  // has a denominator past 2^63.
  const SourceTranscript source = transcript(q(10), {word(1, Rational{1, 2147483647}, q(1), "a")});
  // Called directly because cues_of would report the expected error as a failure. The clip starts
  // before the word, so the word is kept and its time really gets mapped.
  const auto cues = build_caption_cues(
      source, state_with({clip(1, Rational{1, 2305843009213693951}, q(10))}), {}, false);
  ASSERT_FALSE(cues);
  EXPECT_EQ(rational_error_text(cues.error()), "rational arithmetic overflowed i64 range");
}

TEST(CaptionText, WidthsAndPunctuation) {
  EXPECT_EQ(caption_text_width("abc"), 60u);
  EXPECT_EQ(caption_text_width("\u0628\u064E"), 13u);
  // One emoji with a skin tone modifier, two code points measured together.
  EXPECT_EQ(caption_text_width("\U0001F44D\U0001F3FD"), 64u);
  // A byte that is not valid UTF-8 still counts 20, as much as each letter of "abc" on average.
  EXPECT_EQ(caption_text_width("\xff"), 20u);
  // Closing quotes and brackets after the full stop are looked through; a text of quotes alone has
  // nothing beneath them and is no sentence end.
  EXPECT_TRUE(ends_with_sentence_punctuation("end.\u201D)"));
  EXPECT_TRUE(ends_with_sentence_punctuation("\u061F"));
  EXPECT_FALSE(ends_with_sentence_punctuation("\"'"));
  EXPECT_FALSE(ends_with_sentence_punctuation(""));
  EXPECT_TRUE(ends_with_clause_punctuation("a\u3001"));
  EXPECT_FALSE(ends_with_clause_punctuation("a."));
}

}  // namespace
}  // namespace vc
