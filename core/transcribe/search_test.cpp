/*
 * Checks transcript search and bulk correction on transcripts built from plain spoken strings,
 * with no audio involved. Tables of cases run through search_transcript or correct_all_matches,
 * and two helpers reduce the results to vectors that compare directly with the expected ones.
 * Struck time ranges supply the edit states in which words are cut. The last tests call the
 * splicing and word splitting functions directly, where Unicode lowercasing matters.
 */
#include "core/transcribe/search.h"

#include <gtest/gtest.h>

#include "core/transcribe/transcript_testing.h"

namespace vc {
namespace {

using testing::q;
using testing::spoken;
using testing::struck_between;

// Keeps the ids alone, so the case table need not state time, seq and status.
std::vector<std::vector<WordId>> matched_words(const std::vector<SearchMatch>& matches) {
  std::vector<std::vector<WordId>> words;
  for (const SearchMatch& match : matches) words.push_back(match.words);
  return words;
}

TEST(SearchTranscript, FindsConsecutiveWordsHoldingTheQueryWords) {
  struct Case {
    std::string name;
    std::string words;
    std::string query;
    std::vector<std::vector<WordId>> expected;
  };
  const std::vector<Case> cases = {
      {"a blank query", "a b", " \t ", {}},
      {"capitals in the query", "Sponsored by NordVPN", "SPONSORED by", {{1, 2}}},
      {"capitals in the words", "SPONSORED, by", "sponsored", {{1}}},
      {"matches never overlap", "A B A B", "a b", {{1, 2}, {3, 4}}},
      {"inside a longer word", "unsponsored", "sponsor", {{1}}},
      {"words must follow one another", "sponsored today by", "sponsored by", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matched_words(search_transcript(spoken(c.words), EditState{}, c.query)), c.expected);
  }
}

TEST(SearchTranscript, MatchesCarryTimeSeqAndStatus) {
  const SourceTranscript source = spoken("go go go go");
  // Word 2 wholly struck, word 3 half struck.
  const EditState state = struck_between(source, q(1), q(5, 2));
  const auto matches = search_transcript(source, state, "go go");
  // Words 2 and 3 also read "go go", but the first match has used word 2, so there are two matches
  // and not three.
  ASSERT_EQ(matches.size(), 2u);
  // Word 1 is kept and word 2 is cut, which combine to partially cut.
  EXPECT_EQ(matches[0], (SearchMatch{{1, 2}, q(0), 1, WordStatus::PartiallyCut}));
  EXPECT_EQ(matches[1], (SearchMatch{{3, 4}, q(2), 3, WordStatus::PartiallyCut}));
  // This strike covers word 2 alone; a cut word is still found and reports Cut.
  const auto struck = search_transcript(source, struck_between(source, q(1), q(2)), "go");
  EXPECT_EQ(struck[1].status, WordStatus::Cut);
  EXPECT_EQ(struck[0].status, WordStatus::Kept);
}

CorrectWord correct(WordId word, std::string text) {
  return {word, std::move(text)};
}

// std::get throws on another alternative, so a plan holding any other kind of command fails the
// test.
std::vector<CorrectWord> corrections(const CorrectionPlan& plan) {
  std::vector<CorrectWord> words;
  for (const Command& command : plan.commands) {
    words.push_back(std::get<CorrectWord>(std::get<CorrectionCommand>(command.value)));
  }
  return words;
}

TEST(CorrectAllMatches, SplicesTheReplacementIntoEachMatch) {
  struct Case {
    std::string name;
    std::string words;
    std::string query;
    std::string replacement;
    // Matches are numbered from 0 but word ids from 1: excluding 0, 2 and 7 of three matches
    // leaves match 1, which is word 2, and the 7 has no effect.
    std::vector<uint64_t> exclude;
    std::vector<CorrectWord> expected;
    // Counts matches, not commands: "(New York)," gives two commands but one correction.
    int64_t corrected;
  };
  const std::vector<Case> cases = {
      {"punctuation around the word stays", "teh, cat", "teh", "the", {}, {correct(1, "the,")}, 1},
      {"a blank query corrects nothing", "teh", " ", "the", {}, {}, 0},
      {"fewer replacement words leave the rests",
       "(New York),",
       "new york",
       "NYC",
       {},
       {correct(1, "(NYC"), correct(2, "),")},
       1},
      {"more go to the last word",
       "gonna go",
       "gonna",
       "going to",
       {},
       {correct(1, "going to")},
       1},
      {"more over two words", "a b", "a b", "x y z", {}, {correct(1, "x"), correct(2, "y z")}, 1},
      {"inside a longer word", "unteh", "teh", "the", {}, {correct(1, "unthe")}, 1},
      {"the replacement keeps its case", "Teh", "teh", "tHe", {}, {correct(1, "tHe")}, 1},
      {"excluded matches", "teh teh teh", "teh", "the", {0, 2, 7}, {correct(2, "the")}, 1},
      {"every match excluded", "teh teh", "teh", "the", {0, 1}, {}, 0},
      {"a final capital sigma falls back to the piece",
       "ΟΔΟΣ",
       "οδος",
       "δρόμος",
       {},
       {correct(1, "δρόμος")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorrectionPlan plan =
        correct_all_matches(spoken(c.words), EditState{}, c.query, c.replacement, c.exclude);
    EXPECT_EQ(corrections(plan), c.expected);
    EXPECT_EQ(plan.corrected, c.corrected);
  }
}

TEST(CorrectAllMatches, AStruckWordIsStillCorrected) {
  const SourceTranscript source = spoken("teh cat");
  // The strike from 0 to 1 covers "teh", yet its cut status does not drop it from the plan.
  const CorrectionPlan plan =
      correct_all_matches(source, struck_between(source, q(0), q(1)), "teh", "the", {});
  EXPECT_EQ(corrections(plan), std::vector{correct(1, "the")});
}

TEST(SpliceReplacement, MapsTheLowercasedMatchBackToTheDisplayText) {
  // İ takes two bytes but lowercases to three, so "stan" starts at byte 3 of the lowercased text
  // and at byte 2 of the display text.
  EXPECT_EQ(splice_replacement("İstanbul", "stan", "X"), "İXbul");
  // "i" is only the first byte of what İ lowercases to: nothing to splice.
  EXPECT_EQ(splice_replacement("İ", "i", "X"), std::nullopt);
  EXPECT_EQ(splice_replacement("abc", "", "X"), std::nullopt);
  EXPECT_EQ(splice_replacement("abc", "d", "X"), std::nullopt);
  // An empty piece deletes the match and is still a result, unlike the none above.
  EXPECT_EQ(splice_replacement("ABC", "c", ""), "AB");
}

TEST(SplitLowercaseWords, SplitsAtRunsOfWhiteSpace) {
  // The no-break space separates words too, and the outer spaces yield no empty words.
  EXPECT_EQ(split_lowercase_words("  Paid\u00A0PARTNERSHIP  "),
            (std::vector<std::string>{"paid", "partnership"}));
  EXPECT_TRUE(split_lowercase_words("\t").empty());
}

}  // namespace
}  // namespace vc
