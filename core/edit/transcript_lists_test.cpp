/*
 * Checks the transcript list routines on small hand-made words and views. Most strike and span
 * cases share six one-second words, so an expected range can be read straight from the ids. The
 * other cases build their own input to reach repeated ids, ties, zero or negative durations and
 * non-ASCII letters. Where a routine returns pointers, the expected values are addresses inside
 * the test's own list, so a copy would fail.
 */
#include "core/edit/transcript_lists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using namespace vc::testing;

// Sets only the members the routines under test read; the rest keep their defaults.
WordView view(WordId id, std::string text, WordStatus status = WordStatus::Kept) {
  WordView v;
  v.id = id;
  v.text = std::move(text);
  v.status = status;
  return v;
}

Command strike(Rational start, Rational end) {
  return Command{StructuralCommand{ToggleStrike{{start, end}}}};
}

// Word k has id k and runs from k to k + 1, so ids 0 to 5 cover 0 to 6 without gaps.
std::vector<SourceWord> six_words() {
  std::vector<SourceWord> words;
  for (int64_t k = 0; k < 6; ++k) words.push_back(word(k, q(k), q(k + 1)));
  return words;
}

TEST(StrikeCommandsForTakes, SkipsTheKeeperEmptyAndWhollyCutTakes) {
  const std::vector<std::vector<WordId>> takes = {{1, 2}, {}, {3, 4}, {5}};
  // Take 0 is the keeper, take 1 is empty and both words of take 2 are cut, which leaves word 5
  // and its span 5-6.
  EXPECT_EQ(strike_commands_for_takes(takes, 0, {3, 4}, six_words()),
            (std::vector<Command>{strike(q(5), q(6))}));
}

TEST(StrikeCommandsForTakes, StrikesTheWholeSpanOfAPartlyCutTake) {
  const std::vector<std::vector<WordId>> takes = {{4, 1, 2}, {5}};
  // Only word 2 is cut, so the take survives. The smallest start is 1 from word 1 and the largest
  // end is 5 from word 4, and word 3 is covered although the take does not list it.
  EXPECT_EQ(strike_commands_for_takes(takes, 1, {2}, six_words()),
            (std::vector<Command>{strike(q(1), q(5))}));
}

TEST(StrikeCommandsForTakes, WithNoCutWordsOnlyTheKeeperAndUnknownWordsAreSkipped) {
  const std::vector<std::vector<WordId>> takes = {{0}, {1}, {2, 77}, {3}};
  // Id 77 has no word, so the take {2, 77} yields nothing at all, not a strike over word 2 alone.
  EXPECT_EQ(strike_commands_for_takes(takes, 3, {}, six_words()),
            (std::vector<Command>{strike(q(0), q(1)), strike(q(1), q(2))}));
}

TEST(SpanOfWordIds, CoversTheListedWordsOrNothing) {
  EXPECT_EQ(span_of_word_ids({3, 1}, six_words()), (TimeRange{q(1), q(4)}));
  EXPECT_EQ(span_of_word_ids({}, six_words()), std::nullopt);
  EXPECT_EQ(span_of_word_ids({1, 9}, six_words()), std::nullopt);
}

TEST(CutWordIds, AreTheWhollyCutViews) {
  const std::vector<WordView> views = {view(1, "a", WordStatus::Cut),
                                       view(2, "b", WordStatus::PartiallyCut), view(3, "c"),
                                       view(4, "d", WordStatus::Cut)};
  EXPECT_EQ(cut_word_ids(views), (std::vector<WordId>{1, 4}));
}

TEST(ContentWords, DropFunctionWordsByExactBytes) {
  // The capitalised "I" and "The" stay because the list holds lowercase forms, and "withal" stays
  // because a shared prefix with "with" is not a match.
  const std::vector<std::string> tokens = {"the", "take", "", "I", "so", "The", "with", "withal"};
  EXPECT_EQ(content_words(tokens), (std::vector<std::string>{"take", "I", "The", "withal"}));
}

struct MatchCase {
  std::string name;
  SpeakerOverlap overlap;
  std::vector<SpeakerMatch> expected;
};

TEST(MatchSpeakersByOverlap, PairsTheUniqueLargestOverlap) {
  // Keys are {new speaker, old speaker}. Where a case has no entry for speaker 8, that speaker
  // must simply be missing from the result.
  const std::vector<MatchCase> cases = {
      {"a tie at the top gives no pair", {{{7, 1}, 3}, {{7, 2}, 3}}, {}},
      {"a later larger count clears the tie", {{{7, 1}, 3}, {{7, 2}, 3}, {{7, 4}, 5}}, {{7, 4}}},
      {"a tie below the top does not matter", {{{7, 1}, 2}, {{7, 2}, 5}, {{7, 4}, 2}}, {{7, 2}}},
      {"a zero count is no overlap", {{{7, 1}, 0}}, {}},
      {"two new speakers may share an old one",
       {{{7, 1}, 1}, {{8, 1}, 4}, {{8, 2}, 1}},
       {{7, 1}, {8, 1}}},
      {"an old speaker that is no candidate is ignored", {{{7, 9}, 8}, {{7, 1}, 1}}, {{7, 1}}},
  };
  // Pairs come out in this order, which the expected lists follow. Old speaker 9 is left out of
  // the candidates so that its count of 8 loses to speaker 1's count of 1.
  const std::vector<SpeakerId> new_speakers = {7, 8};
  const std::vector<uint32_t> candidates = {1, 2, 4};
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(match_speakers_by_overlap(new_speakers, candidates, c.overlap), c.expected);
  }
}

TEST(TranscriptLists, WordsWithPositiveDurationAndTheirRanges) {
  // Word 2 has no length and word 3 runs backwards from 2 to 1. Both are dropped by the duration
  // filter, yet word_time_ranges passes them through as they are.
  const std::vector<SourceWord> words = {word(1, q(0), q(1)), word(2, q(1), q(1)),
                                         word(3, q(2), q(1)), word(4, q(2), q(3))};
  const std::vector<const SourceWord*> positive = words_with_positive_duration(words);
  EXPECT_EQ(positive, (std::vector<const SourceWord*>{&words[0], &words[3]}));
  EXPECT_EQ(word_time_ranges(words),
            (std::vector<TimeRange>{{q(0), q(1)}, {q(1), q(1)}, {q(2), q(1)}, {q(2), q(3)}}));
}

TEST(NormalizedWordKeys, TrimThenLowercaseKeptWordsOnly) {
  const std::vector<WordView> views = {view(1, "Straße,"),
                                       view(2, "«ΟΔΟΣ»"),
                                       view(3, "Um", WordStatus::PartiallyCut),
                                       view(4, "UH", WordStatus::Cut),
                                       view(5, "?!"),
                                       view(6, "İ.")};
  const std::vector<std::optional<std::string>> expected = {"straße",     "οδος", std::nullopt,
                                                            std::nullopt, "",     "i̇"};
  EXPECT_EQ(normalized_word_keys(views), expected);
}

TEST(LowercaseWordTexts, LowercaseEveryViewCutOrNot) {
  // The comma stays because nothing is trimmed here, and the sigma before it must still count as
  // word-final.
  const std::vector<WordView> views = {view(1, "ΟΔΟΣ,"), view(2, "STRASSE", WordStatus::Cut)};
  EXPECT_EQ(lowercase_word_texts(views), (std::vector<std::string>{"οδος,", "strasse"}));
}

TEST(FillerPhraseLists, NonEmptyPhrasesAndSpanIds) {
  const FillerVocabulary phrases = {{"um"}, {}, {"you", "know"}};
  EXPECT_EQ(non_empty_filler_phrases(phrases),
            (std::vector<const FillerPhrase*>{&phrases[0], &phrases[2]}));
  const std::vector<WordView> views = {view(4, "a"), view(5, "b"), view(6, "c"), view(7, "d")};
  EXPECT_EQ(span_word_ids(views, 1, 2), (std::vector<WordId>{5, 6}));
  // An offset equal to the size is allowed as long as the length is zero.
  EXPECT_TRUE(span_word_ids(views, 4, 0).empty());
}

TEST(WordsByIds, TakesTheFirstWordOfEachIdAndSkipsUnknownOnes) {
  const std::vector<SourceWord> words = {word(3, q(0), q(1)), word(5, q(1), q(2)),
                                         word(3, q(2), q(3))};
  const auto found = words_by_ids({5, 9, 3, 5}, words);
  // Four ids give three words: 9 is dropped and 5 comes twice. first_word_indices, checked below,
  // keeps an empty slot for 9 instead.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], &words[1]);
  EXPECT_EQ(found[1], &words[0]);
  EXPECT_EQ(found[2], &words[1]);
  EXPECT_EQ(first_word_indices({9, 3}, words),
            (std::vector<std::optional<std::size_t>>{std::nullopt, 0}));
}

}  // namespace
}  // namespace vc
