#include "core/edit/content_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vc {
namespace {

Rational r(int64_t num, int64_t den = 1) {
  return Rational{num, den};
}

SourceWord word(WordId id, Rational start, Rational end) {
  // Built piece by piece: g++ 12 at -O3 misreads "w" + ... as an overlapping copy.
  std::string text = "w";
  text += std::to_string(id.value);
  return SourceWord{id, id.value, std::move(text), start, end};
}

TEST(ContentItems, AcceptsContentThatTilesTheAxis) {
  const std::vector<SourceWord> words = {word(2, r(1), r(2)), word(1, r(0), r(1))};
  const std::vector<NonSpeechRegion> regions = {{r(2), r(3), NonSpeechKind::NoSpeech}};
  auto transcript = content_items_from_transcript(r(3), words, regions);
  ASSERT_TRUE(transcript) << content_error_text(transcript.error());
  EXPECT_EQ(transcript->words, words);  // kept as given
  EXPECT_EQ(transcript->non_speech, regions);
  EXPECT_EQ(transcript->duration, r(3));
  EXPECT_TRUE(transcript->speakers.empty());

  SourceTranscript assembled = assemble_loaded_transcript(*transcript, {{7, "Host"}}, {{1, 7}});
  EXPECT_EQ(assembled.speakers, (std::vector<Speaker>{{7, "Host"}}));
  EXPECT_EQ(assembled.word_speakers, (std::map<WordId, SpeakerId>{{1, 7}}));
  EXPECT_EQ(assembled.words, words);
}

TEST(ContentItems, RefusesContentThatDoesNotTile) {
  const std::string prefix = "content must tile [0, duration) with no gaps or overlaps: ";
  const struct {
    const char* name;
    Rational duration;
    std::vector<SourceWord> words;
    std::vector<NonSpeechRegion> regions;
    std::string text;
  } cases[] = {
      {"gap",
       r(2),
       {word(1, r(0), r(1)), word(2, r(3, 2), r(2))},
       {},
       prefix +
           "gap or overlap at Rational { num: 3, den: 2 } (expected Rational { num: 1, den: 1 })"},
      {"overlap",
       r(2),
       {word(1, r(0), r(3, 2))},
       {{r(1), r(2)}},
       prefix +
           "gap or overlap at Rational { num: 1, den: 1 } (expected Rational { num: 3, den: 2 })"},
      {"zero width",
       r(2),
       {word(1, r(0), r(1)), word(2, r(1), r(1))},
       {{r(1), r(2)}},
       prefix + "zero-width content item"},
      {"short",
       r(3),
       {word(1, r(0), r(2))},
       {},
       prefix +
           "content ends at Rational { num: 2, den: 1 }, not duration Rational { num: 3, den: 1 }"},
      {"empty",
       r(1, 2),
       {},
       {},
       prefix +
           "content ends at Rational { num: 0, den: 1 }, not duration Rational { num: 1, den: 2 }"},
      {"zero axis", r(0), {word(1, r(0), r(1))}, {}, "duration must be positive"},
  };
  for (const auto& c : cases) {
    auto transcript = content_items_from_transcript(c.duration, c.words, c.regions);
    ASSERT_FALSE(transcript) << c.name;
    EXPECT_EQ(content_error_text(transcript.error()), c.text) << c.name;
  }
}

}  // namespace
}  // namespace vc
