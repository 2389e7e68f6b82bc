/*
 * Checks retake detection, token alignment and the strike commands on small made-up transcripts.
 * speech lays out words a second long with marked pauses, detected runs the search with an empty
 * edit state, and take_words reduces a group to word ids for comparison with ids. Word ids start
 * at 1 while positions in the tested code start at 0, so ids 9 to 16 are positions 8 to 15.
 */
#include "core/transcribe/retake.h"

#include <gtest/gtest.h>

#include <random>

#include "core/transcribe/internal/take_pairs.h"
#include "core/transcribe/transcript_testing.h"

namespace vc {
namespace {

using testing::q;

// One word a second; a piece "+N" is a pause of N seconds before the next word.
SourceTranscript speech(std::string_view text) {
  SourceTranscript source;
  int64_t at = 0;
  for (const std::string_view piece : split_white_space(text)) {
    if (piece.front() == '+') {
      at += std::stoll(std::string(piece.substr(1)));
      continue;
    }
    const auto id = static_cast<int64_t>(source.words.size()) + 1;
    source.words.push_back({id, id, std::string(piece), q(at), q(at + 1)});
    ++at;
  }
  source.duration = q(at + 1);
  return source;
}

// Eight words, exactly one default window, so the first delivery fills the window at position 0.
// kOther adds fourteen words that are not part of the repeat.
constexpr std::string_view kLine = "Welcome back everyone, today we're building wooden shelves.";
constexpr std::string_view kOther =
    "First you need a saw, some screws and a little patience with the wood.";

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text += part;
    text += ' ';
  }
  return text;
}

std::vector<TakeGroup> detected(const SourceTranscript& source,
                                const TakeDetectOptions& options = {}) {
  auto groups = detect_takes(source, EditState{}, options);
  // EXPECT does not stop the test, so a failed detection is reported and then read as no groups.
  EXPECT_TRUE(groups);
  return groups.value_or(std::vector<TakeGroup>{});
}

std::vector<std::vector<WordId>> take_words(const TakeGroup& group) {
  std::vector<std::vector<WordId>> words;
  for (const Take& take : group.takes) words.push_back(take.words);
  return words;
}

std::vector<WordId> ids(int64_t first, int64_t last) {
  std::vector<WordId> range;
  for (int64_t id = first; id <= last; ++id) range.push_back(id);
  return range;
}

TEST(DetectTakes, ALineSaidTwiceIsOneGroup) {
  const auto groups = detected(speech(joined({kLine, "+3", kLine, "+2", kOther})));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(take_words(groups[0]), (std::vector{ids(1, 8), ids(9, 16)}));
  EXPECT_EQ(groups[0].score_permille, 1000);
  EXPECT_FALSE(groups[0].cued);
  const Take& second = groups[0].takes[1];
  EXPECT_EQ(second.seq, 9);
  EXPECT_EQ(second.source, q(11));  // after eight words and the pause
  EXPECT_EQ(second.text, kLine);
  EXPECT_EQ(second.status, WordStatus::Kept);
}

TEST(DetectTakes, ARestartCueBetweenMarksTheGroup) {
  // The cue takes position 8, so the second delivery starts at 9 while windows start at even
  // positions. Window 0..7 is therefore paired with 10..17, which shares seven of nine distinct
  // tokens, and the cue lies in the words 8..9 between them.
  const auto groups = detected(speech(joined({kLine, "sorry,", kLine, kOther})));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups[0].cued);
  EXPECT_EQ(groups[0].takes.size(), 2u);
}

TEST(DetectTakes, ThreeDeliveriesAreThreeTakes) {
  // The first and third deliveries also pair up, 16 words apart, within the allowed gap; the group
  // keeps the smaller distance of 8 as its period.
  const auto groups = detected(speech(joined({kLine, "+2", kLine, "+2", kLine, "+2", kOther})));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(take_words(groups[0]), (std::vector{ids(1, 8), ids(9, 16), ids(17, 24)}));
}

TEST(DetectTakes, NothingToGroup) {
  struct Case {
    std::string name;
    std::string text;
    TakeDetectOptions options;
  };
  // The first text has 15 words, one short of two windows. In the second, windows 2..9 and 10..17
  // lie across the pause and share six of ten tokens, so a group does form; the pause check before
  // the second take then leaves only one take. In the third, 1151 asks for 1.151, while equal
  // windows with a cue reach 1.15.
  const std::vector<Case> cases = {
      {"fewer than two windows of words",
       joined({kLine, "+2", "Welcome back everyone today we're building all"}),
       {}},
      {"deliveries farther apart than the gap", joined({kLine, "+46", kLine, kOther}), {}},
      {"similarity above what a cue can give", joined({kLine, kLine, kOther}),
       take_detect_options(std::nullopt, 1151)},
      {"no repetition", joined({kOther, kOther == kLine ? "" : "and then we went home happy"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(detected(speech(c.text), c.options).empty());
  }
}

TEST(DetectTakes, ACueAcrossAWindowEdgeIsNotHeard) {
  // "hold on" with "hold" closing each delivery: no pair of windows has the
  // whole cue between them.
  const std::string line = "Welcome back everyone, today we're building shelves, hold";
  // "hold" is position 7 and "on," is 8. The first window already ends at 7, so the words between
  // two windows start at 8 or later and miss the first half of the cue.
  const auto straddling = detected(speech(joined({line, "on,", line, kOther})));
  ASSERT_EQ(straddling.size(), 1u);
  EXPECT_FALSE(straddling[0].cued);
  // Here both words of the cue, positions 8 and 9, lie between the equal windows 0..7 and 10..17.
  const auto between = detected(speech(joined({kLine, "hold on,", kLine, kOther})));
  ASSERT_EQ(between.size(), 1u);
  EXPECT_TRUE(between[0].cued);
}

TEST(DetectTakes, ZeroSimilarityGroupsLooseRepeats) {
  // Five of eight words again: a Jaccard index of 5/11 in the best pair.
  const std::string text = joined({"alpha beta gamma delta epsilon zeta eta theta", "+2",
                                   "alpha beta gamma delta epsilon iota kappa lambda", kOther});
  EXPECT_TRUE(detected(speech(text)).empty());
  // With a limit of 0 even windows sharing nothing form pairs, so alignment has to decide. Five
  // equal words of eight score 15 / 24 = 0.625, above the 0.5 that takes must reach.
  const auto loose = detected(speech(text), take_detect_options(std::nullopt, 0));
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].takes.size(), 2u);
}

TEST(DetectTakes, OptionsOfTheOperation) {
  EXPECT_EQ(take_detect_options(std::nullopt, std::nullopt), TakeDetectOptions{});
  const TakeDetectOptions set = take_detect_options(10, 750);
  EXPECT_EQ(set.max_gap, q(10));
  EXPECT_EQ(set.min_similarity, 0.75);
  EXPECT_EQ(set.window, 8u);
  EXPECT_EQ(set.step, 2u);
  EXPECT_EQ(set.cue_bonus, 0.15);
}

TEST(DetectTakes, AnUnrepresentablePauseIsTheTimeError) {
  SourceTranscript source = speech(joined({kLine, kLine, kOther}));
  // Two prime denominators: the pause's denominator is their product, past 2^63.
  source.words[7].end = Rational{1, 2305843009213693951};
  source.words[8].start = Rational{1, 2147483647};
  // Zero starts keep the words in ascending order, since the ninth now starts just after 0.
  // Windows 0..7 and 8..15 are the first pair compared, and the pause between them is the one that
  // overflows.
  for (size_t i = 0; i < 8; ++i) source.words[i].start = Rational{0, 1};
  const auto groups = detect_takes(source, EditState{}, TakeDetectOptions{});
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error().kind, RationalErrorKind::Overflow);
}

TEST(DetectTakes, TheQuickWalkFindsWhatEveryPairFinds) {
  const std::vector<std::string> vocabulary = {"we",    "saw",   "the",   "wood", "cut",
                                               "shelf", "sorry", "again", "glue", "screw"};
  // The fixed seed repeats the same number sequence on each run. Ten words for windows of eight
  // make similar pairs frequent, and "sorry" brings cues into play.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SourceTranscript source;
    int64_t at = 0;
    const int count = 40 + static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) {
      // About one word in four may be preceded by a pause, of up to 29 seconds. Times only move
      // forward, so the starts stay sorted and StopAtMaxGap is not replaced by AllPairs, which
      // would leave nothing to compare.
      at += static_cast<int64_t>(random() % 4 == 0 ? random() % 30 : 0);
      const auto id = static_cast<int64_t>(i) + 1;
      source.words.push_back({id, id, vocabulary[random() % vocabulary.size()], q(at), q(at + 1)});
      ++at;
    }
    source.duration = q(at + 1);
    const TakeDetectOptions options = take_detect_options(static_cast<uint32_t>(5 + random() % 40),
                                                          static_cast<uint32_t>(random() % 900));
    SCOPED_TRACE(round);
    EXPECT_EQ(detect_takes_scanning(source, EditState{}, options, PairScan::StopAtMaxGap),
              detect_takes_scanning(source, EditState{}, options, PairScan::AllPairs));
  }
}

TEST(AlignTokenRanges, FindsTheSharedRun) {
  const std::vector<std::string> t = {"a", "b", "c", "d", "x", "a", "b", "c", "d", "y", "z"};
  struct Case {
    std::string name;
    int64_t a0, a1, b0, b1;
    TokenAlignment expected;
  };
  // In the shifted run four equal tokens score 12 of the 15 possible for the shorter range of
  // five. Without a match, or with an empty side, the given ranges come back with score 0.
  const std::vector<Case> cases = {
      {"identical runs", 0, 3, 5, 8, {0, 3, 5, 8, 1.0}},
      {"a shifted run", 0, 4, 4, 9, {0, 3, 5, 8, 12.0 / 15}},
      {"no match", 9, 10, 0, 3, {9, 10, 0, 3, 0}},
      {"one empty side", 2, 1, 5, 8, {2, 1, 5, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(align_token_ranges(t, c.a0, c.a1, c.b0, c.b1), c.expected);
  }
}

TEST(RetakeTokens, KeepLettersDigitsAndBlanksLowercased) {
  EXPECT_EQ(keep_alphanumeric_and_space("Don't!"), "dont");
  EXPECT_EQ(keep_alphanumeric_and_space("Twenty-3 ÉTÉ"), "twenty3 été");
  EXPECT_EQ(keep_alphanumeric_and_space("…"), "");
}

Command strike(Rational from, Rational to) {
  return Command{StructuralCommand{ToggleStrike{{from, to}}}};
}
Command restore(Rational from, Rational to) {
  return Command{StructuralCommand{RestoreStrike{{from, to}}}};
}

TEST(StrikeTakes, KeepsOneTakeAndStrikesTheOthers) {
  // Three takes of two words: words 1-2, 3-4 and 5-6 over [0, 6) s.
  const SourceTranscript source = testing::spoken("a b a b a b");
  const std::vector<std::vector<WordId>> takes = {{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(strike_takes(source, EditState{}, takes, 1),
            (std::vector{strike(q(0), q(2)), strike(q(4), q(6))}));
  // The keeper struck before is restored.
  EXPECT_EQ(strike_takes(source, testing::struck_between(source, q(2), q(3)), takes, 1),
            (std::vector{restore(q(2), q(4)), strike(q(0), q(2)), strike(q(4), q(6))}));
  // A take already wholly cut gets nothing.
  EXPECT_EQ(strike_takes(source, testing::struck_between(source, q(4), q(6)), takes, 0),
            (std::vector{strike(q(2), q(4))}));
  // Index 3 is the first one outside the three takes. In the next call neither the empty take nor
  // the unknown word 99 yields a command, and the uncut keeper needs no restore.
  EXPECT_TRUE(strike_takes(source, EditState{}, takes, 3).empty());
  EXPECT_EQ(strike_takes(source, EditState{}, {{1, 2}, {}, {99}}, 0), std::vector<Command>{});
}

}  // namespace
}  // namespace vc
