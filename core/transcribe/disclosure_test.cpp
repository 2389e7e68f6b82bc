/*
 * Runs the disclosure check on transcripts made from plain sentences, where words are numbered
 * from 1 and word n fills the second from n - 1 to n. Cuts are given as time ranges, turned into
 * an edit state by struck_between and passed with the transcript to checked, which returns the
 * report to compare. The last test covers the text form of the phrase setting by itself.
 */
#include "core/transcribe/disclosure.h"

#include <gtest/gtest.h>

#include "core/transcribe/phrase_list.h"
#include "core/transcribe/transcript_testing.h"

namespace vc {
namespace {

using testing::q;
using testing::spoken;
using testing::struck_between;

DisclosureReport checked(const SourceTranscript& source, const EditState& state,
                         std::vector<std::string> phrases = {},
                         uint32_t within = kDefaultDisclosureWithinSecs) {
  // An error is recorded without ending the test, and the default report returned then keeps the
  // caller's later reads valid. With no phrases given, only the built-in ones are searched.
  auto report = check_disclosure(source, state, phrases, within);
  EXPECT_TRUE(report);
  return report.value_or(DisclosureReport{});
}

TEST(CheckDisclosure, TheEarlierLongerPhraseWins) {
  const SourceTranscript source = spoken("This video is sponsored by Acme.");
  const DisclosureReport report = checked(source, EditState{});
  ASSERT_EQ(report.hits.size(), 1u);
  // "sponsored by" would also match, on words 4 and 5, but it starts later and shares word 4, so a
  // single hit is left.
  const PhraseHit expected{"this video is sponsored", {1, 2, 3, 4}, 1, q(0), q(0), true};
  EXPECT_EQ(report.hits[0], expected);
  EXPECT_EQ(report.outcome, DisclosureOutcome::Present);
  EXPECT_EQ(report.first, expected);
  EXPECT_TRUE(report.within);
  EXPECT_EQ(report.within_secs, 60u);
}

TEST(CheckDisclosure, AtOneStartTheLowerIndexWins) {
  const DisclosureReport report = checked(spoken("my affiliate links below"), EditState{});
  ASSERT_EQ(report.hits.size(), 1u);
  // Both "affiliate link" and "affiliate links" match words 2 and 3, with equal start and length,
  // so their order in the list decides.
  EXPECT_EQ(report.hits[0].phrase, "affiliate link");
  EXPECT_EQ(report.hits[0].words, (std::vector<WordId>{2, 3}));
}

TEST(CheckDisclosure, AProjectPhraseReplacesTheBuiltInOneOfAnotherCase) {
  const std::vector<std::string> phrases = disclosure_phrase_list(
      std::vector<std::string>{" Paid Partnership ", "PAID partnership", ""});
  EXPECT_EQ(phrases.front(), "Paid Partnership");
  // One project phrase joins the 12 built-in ones and displaces its lowercase twin, giving 12
  // again; the second writing and the empty entry add nothing.
  EXPECT_EQ(phrases.size(), 12u);
  EXPECT_EQ(std::ranges::count(phrases, std::string("paid partnership")), 0);
  const DisclosureReport report =
      checked(spoken("a paid partnership"), EditState{}, {"Paid Partnership"});
  ASSERT_EQ(report.hits.size(), 1u);
  EXPECT_EQ(report.hits[0].phrase, "Paid Partnership");
}

TEST(CheckDisclosure, OutcomesByWhatIsCut) {
  const SourceTranscript source = spoken("hello this is sponsored by acme");
  // "sponsored by" is words 4 and 5, over [3, 5) s.
  const DisclosureReport struck = checked(source, struck_between(source, q(3), q(5)));
  EXPECT_EQ(struck.outcome, DisclosureOutcome::Struck);
  ASSERT_TRUE(struck.first);
  EXPECT_FALSE(struck.first->intact);
  EXPECT_FALSE(struck.within);

  // The cut from 4 s to 4.5 s covers only half of word 5, yet the whole occurrence counts as
  // struck.
  const DisclosureReport partly = checked(source, struck_between(source, q(4), q(9, 2)));
  EXPECT_EQ(partly.outcome, DisclosureOutcome::Struck);

  const DisclosureReport missing = checked(spoken("nothing to declare"), EditState{});
  EXPECT_EQ(missing.outcome, DisclosureOutcome::Missing);
  EXPECT_EQ(missing.first, std::nullopt);
  EXPECT_TRUE(missing.hits.empty());
  EXPECT_EQ(checked(spoken(""), EditState{}).outcome, DisclosureOutcome::Missing);
}

TEST(CheckDisclosure, WithinComparesTheProgrammeTimeExactly) {
  const SourceTranscript at_start = spoken("sponsored by acme");
  // The bound is inclusive, so a window of 0 still accepts a phrase that starts at exactly 0 s.
  EXPECT_TRUE(checked(at_start, EditState{}, {}, 0).within);

  // 61 words of filler first: the phrase starts at 61 s.
  std::string text;
  for (int i = 0; i < 61; ++i) text += "la ";
  const SourceTranscript late = spoken(text + "sponsored by acme");
  const DisclosureReport report = checked(late, EditState{});
  EXPECT_EQ(report.outcome, DisclosureOutcome::Present);
  EXPECT_EQ(report.first->output, q(61));
  EXPECT_FALSE(report.within);
  EXPECT_TRUE(checked(late, EditState{}, {}, 61).within);
  // Striking the first two seconds brings it to 59 s.
  EXPECT_TRUE(checked(late, struck_between(late, q(0), q(2))).within);
}

TEST(DisclosurePhrasesSetting, PiecesJoinedOrTheSettingRemoved) {
  EXPECT_EQ(disclosure_phrases_setting(" , word , "), "word");
  EXPECT_EQ(disclosure_phrases_setting("a,b ,  c d"), "a, b, c d");
  EXPECT_EQ(disclosure_phrases_setting(""), std::nullopt);
  EXPECT_EQ(disclosure_phrases_setting(" , ,"), std::nullopt);
  // An absent setting splits into no pieces, just as a blank one does.
  EXPECT_TRUE(split_phrase_list(std::nullopt).empty());
}

}  // namespace
}  // namespace vc
