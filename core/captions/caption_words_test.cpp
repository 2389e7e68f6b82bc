/*
 * Pins down caption helpers on small literal inputs: cleaning text for ASS, picking words by
 * index, and turning rational cue times into milliseconds.
 */
#include "core/captions/caption_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vc {
namespace {

TEST(SanitizeAssText, ReplacesLineBreaksBackslashesAndBraces) {
  // The carriage return and the line feed each become a space, so one CRLF leaves two.
  EXPECT_EQ(sanitize_ass_text("a\r\nb\\N{\\b1}c}"), "a  b/N(/b1)c)");
  EXPECT_EQ(sanitize_ass_text("Straße — ok"), "Straße — ok");
  EXPECT_EQ(sanitize_ass_text(""), "");
}

const std::vector<CaptionWord> kWords = {
    {"one", {0, 1}, {1, 2}}, {"two", {1, 2}, {1, 1}}, {"three", {1, 1}, {3, 2}}};

TEST(GatherCaptionWords, CopiesTheWordsInTheOrderOfThePositions) {
  const std::vector<std::size_t> indexes = {2, 0, 2};
  EXPECT_EQ(gather_caption_words(kWords, indexes),
            (std::vector<CaptionWord>{kWords[2], kWords[0], kWords[2]}));
  const std::vector<std::string_view> texts = gather_caption_texts(kWords, indexes);
  EXPECT_EQ(texts, (std::vector<std::string_view>{"three", "one", "three"}));
  // The view points into the text held by kWords, so the words must outlive the views.
  EXPECT_EQ(texts[1].data(), kWords[0].text.data());  // borrowed, not copied
}

TEST(CueSpansMs, TruncateToWholeMilliseconds) {
  const std::vector<CaptionCue> cues = {
      {"a", {}, {1, 3}, {2999, 1000000}},
      {"b", {}, {INT64_MAX, 1}, {5, 0}},  // saturates; a zero denominator counts as 1
  };
  // 1/3 s is 333.33 ms and 2999/1000000 s is 2.999 ms; rounding would turn the latter into 3.
  EXPECT_EQ(cue_spans_ms(cues), (std::vector<CueSpanMs>{{333, 2}, {INT64_MAX / 1000, 5000}}));
}

}  // namespace
}  // namespace vc
