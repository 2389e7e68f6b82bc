/*
 * Runs content_items_from_transcript on content that tiles its axis and on a table of content that
 * does not. The refusals are compared through content_error_text, so the tests fix the wording as
 * well as the decision.
 */
#include "core/edit/content_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/edit/timeline_testing.h"

namespace vc {
namespace {

using testing::numbered_word;
using testing::q;

TEST(ContentItems, AcceptsContentThatTilesTheAxis) {
  // Word 2 comes before word 1, so this passes only if the check sorts its own copy; the result
  // must still hold the words in this order.
  const std::vector<SourceWord> words = {numbered_word(2, q(1), q(2)),
                                         numbered_word(1, q(0), q(1))};
  const std::vector<NonSpeechRegion> regions = {{q(2), q(3), NonSpeechKind::NoSpeech}};
  auto transcript = content_items_from_transcript(q(3), words, regions);
  ASSERT_TRUE(transcript) << content_error_text(transcript.error());
  EXPECT_EQ(transcript->words, words);  // kept as given
  EXPECT_EQ(transcript->non_speech, regions);
  EXPECT_EQ(transcript->duration, q(3));
  EXPECT_TRUE(transcript->speakers.empty());

  // The transcript is passed as a copy, and speaker 7 is tied to word 1 only; word 2 has no entry.
  SourceTranscript assembled = assemble_loaded_transcript(*transcript, {{7, "Host"}}, {{1, 7}});
  EXPECT_EQ(assembled.speakers, (std::vector<Speaker>{{7, "Host"}}));
  EXPECT_EQ(assembled.word_speakers, (std::map<WordId, SpeakerId>{{1, 7}}));
  EXPECT_EQ(assembled.words, words);
}

TEST(ContentItems, RefusesContentThatDoesNotTile) {
  const std::string prefix = "content must tile [0, duration) with no gaps or overlaps: ";
  // Each row is one refusal with its full text. In "zero width", the word [1,1) is the only thing
  // wrong: without it, [0,1) and [1,2) would tile the 2 s axis. In "zero axis", the word would
  // also overrun, but the duration is tested first.
  const struct {
    const char* name;
    Rational duration;
    std::vector<SourceWord> words;
    std::vector<NonSpeechRegion> regions;
    std::string text;
  } cases[] = {
      {"gap",
       q(2),
       {numbered_word(1, q(0), q(1)), numbered_word(2, q(3, 2), q(2))},
       {},
       prefix +
           "gap or overlap at Rational { num: 3, den: 2 } (expected Rational { num: 1, den: 1 })"},
      {"overlap",
       q(2),
       {numbered_word(1, q(0), q(3, 2))},
       {{q(1), q(2)}},
       prefix +
           "gap or overlap at Rational { num: 1, den: 1 } (expected Rational { num: 3, den: 2 })"},
      {"zero width",
       q(2),
       {numbered_word(1, q(0), q(1)), numbered_word(2, q(1), q(1))},
       {{q(1), q(2)}},
       prefix + "zero-width content item"},
      {"short",
       q(3),
       {numbered_word(1, q(0), q(2))},
       {},
       prefix +
           "content ends at Rational { num: 2, den: 1 }, not duration Rational { num: 3, den: 1 }"},
      {"empty",
       q(1, 2),
       {},
       {},
       prefix +
           "content ends at Rational { num: 0, den: 1 }, not duration Rational { num: 1, den: 2 }"},
      {"zero axis", q(0), {numbered_word(1, q(0), q(1))}, {}, "duration must be positive"},
  };
  // The row's name is streamed into both checks, so a failure tells which case broke.
  for (const auto& c : cases) {
    auto transcript = content_items_from_transcript(c.duration, c.words, c.regions);
    ASSERT_FALSE(transcript) << c.name;
    EXPECT_EQ(content_error_text(transcript.error()), c.text) << c.name;
  }
}

}  // namespace
}  // namespace vc
