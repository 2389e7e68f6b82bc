/*
 * Compares the subtitle writers with exact golden texts, then runs a whole export from a
 * transcript to SubRip. The writer tests build their cues by hand with a helper that makes
 * one-word cues, so they depend on neither cue grouping nor re-timing.
 */
#include "core/captions/caption_files.h"

#include <gtest/gtest.h>

#include "core/edit/word_view_testing.h"

namespace vc {
namespace {

using testing::q;

CaptionCue cue(std::string text, Rational start, Rational end) {
  return {text, {{text, start, end}}, start, end};
}

TEST(CaptionFiles, GoldenTexts) {
  // 4/10000 s is 0.4 ms and rounds down to 0, while 10005/10000 s is 1000.5 ms and rounds up to
  // 1001. The last cue shows that hours may grow to three digits.
  const std::vector<CaptionCue> cues = {cue("Hello there", q(4, 10000), q(10005, 10000)),
                                        cue("An hour in", q(3600), q(3601)),
                                        cue("A hundred hours", q(360000), q(360001, 1))};
  EXPECT_EQ(write_srt_captions(cues),
            "1\n00:00:00,000 --> 00:00:01,001\nHello there\n\n"
            "2\n01:00:00,000 --> 01:00:01,000\nAn hour in\n\n"
            "3\n100:00:00,000 --> 100:00:01,000\nA hundred hours\n\n");
  EXPECT_EQ(write_webvtt_captions(cues),
            "WEBVTT\n\n"
            "00:00:00.000 --> 00:00:01.001\nHello there\n\n"
            "01:00:00.000 --> 01:00:01.000\nAn hour in\n\n"
            "100:00:00.000 --> 100:00:01.000\nA hundred hours\n\n");
  EXPECT_EQ(write_srt_captions({}), "");
  EXPECT_EQ(write_webvtt_captions({}), "WEBVTT\n\n");
}

TEST(CaptionFiles, TextThatWouldBreakACue) {
  const std::vector<CaptionCue> cues = {cue("<3 AT&T >\r\nline", q(0), q(1))};
  EXPECT_EQ(write_webvtt_captions(cues),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n&lt;3 AT&amp;T &gt;  line\n\n");
  EXPECT_EQ(write_srt_captions(cues), "1\n00:00:00,000 --> 00:00:01,000\n<3 AT&T >  line\n\n");
}

TEST(CaptionFiles, ARangeStartsAtZero) {
  // The first word straddles the range start of 42 s, so its start is cut to 0 and its end becomes
  // 1 s; the second moves from 45 s to 3 s.
  const SourceTranscript source = testing::transcript(
      q(60), {testing::word(1, q(41), q(43), "before"), testing::word(2, q(45), q(46), "inside")});
  const auto text =
      export_caption_file(source, EditState{}, CaptionFormat::Srt, {q(42), std::nullopt}, true);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "1\n00:00:00,000 --> 00:00:01,000\nbefore\n\n2\n00:00:03,000 --> 00:00:04,000\ninside\n\n");
}

}  // namespace
}  // namespace vc
