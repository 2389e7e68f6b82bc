/*
 * Checks the voice scoring from its parts up to real containers. Synthetic tones go through
 * voice_likeness, literal tables go through the title bonus and the pick, and generated media
 * files go through suggest_voice_track, which joins those steps behind a decode. The tables of
 * numbers need no files, so a failure there points at a rule, while a failure in the last test
 * alone points at decoding or at how the parts are joined.
 */
#include "core/analysis/voice_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/json/codec.h"
#include "core/media/media_testing.h"

namespace vc {
namespace {

// `seconds` of 16 kHz mono: a 200 Hz tone in the seconds `loud` says, a quiet
// bed of sound elsewhere.
std::vector<float> bursts(double seconds, bool (*loud)(double t)) {
  // At 16 kHz one period of the 200 Hz tone is 80 samples (5 ms), so even a short stretch of
  // either level holds whole periods.
  std::vector<float> samples(static_cast<size_t>(16000 * seconds));
  for (size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 16000;
    const double tone = std::sin(2 * std::numbers::pi * 200 * t);
    // The quiet level is 300 times below the loud one but not zero, so pauses resemble a real
    // recording; exact zeros have their own check below.
    samples[n] = static_cast<float>(loud(t) ? 0.3 * tone : 0.001 * tone);
  }
  return samples;
}

TEST(VoiceTrack, VoiceLikeness) {
  // Half the time speaking, half pausing: 4 × 1/2 × 1/2.
  EXPECT_DOUBLE_EQ(voice_likeness(bursts(3, [](double t) { return std::fmod(t, 1) < 0.5; })), 1);
  // A constant bed of sound has no quiet frame.
  EXPECT_EQ(voice_likeness(bursts(3, [](double) { return true; })), 0);
  // A tenth speaking: 4 × 0.9 × 0.1.
  EXPECT_NEAR(voice_likeness(bursts(3, [](double t) { return std::fmod(t, 1) < 0.1; })), 0.36,
              0.01);
  // Under 80 ms counts for nothing, 80 ms is measured.
  const auto speech = bursts(1, [](double t) { return t >= 0.04; });
  // 80 ms is 1280 samples. The tone turns loud at 0.04 s, sample 640, so either prefix is about
  // half quiet and half loud, and the 0 for 1279 samples comes from the length, not from a lack of
  // contrast.
  EXPECT_EQ(voice_likeness(std::span(speech).first(1279)), 0);
  EXPECT_GT(voice_likeness(std::span(speech).first(1280)), 0);
  EXPECT_EQ(voice_likeness(std::vector<float>(16000, 0.0f)), 0);  // digital silence
}

TEST(VoiceTrack, TitleKeywordBonus) {
  struct Case {
    std::optional<std::string_view> title;
    double bonus;
  };
  // A title with words of both kinds counts as voice ("Voice + game mix" gets +0.05), and upper
  // case matches too.
  const Case cases[] = {
      {std::nullopt, 0},          {"Microphone 2", 0.05}, {"Game audio", -0.05},
      {"Voice + game mix", 0.05}, {"DESKTOP", -0.05},     {"Stereo", 0},
      {"Commentary", 0.05},       {"Alerts", -0.05},      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(title_keyword_bonus(c.title), c.bonus) << c.title.value_or("(none)");
  }
}

TEST(VoiceTrack, PickOnlyAClearWinner) {
  struct Case {
    const char* name;
    std::vector<StreamScore> scores;
    std::vector<double> voices;
    std::optional<uint32_t> suggested;
  };
  // Each refusal fails one rule while passing its neighbour: 0.30 over 0.21 leads by 0.09 but is
  // only 1.43 times as large, and 0.06 over 0.03 is twice as large but leads by 0.03. In the last
  // row the single voice value leaves one usable pair, which is fewer than two.
  const Case cases[] = {
      {"one stream", {{0, 0.9}}, {0.9}, std::nullopt},
      {"0.30 over 0.21: under 1.5 times", {{0, 0.30}, {1, 0.21}}, {0.30, 0.21}, std::nullopt},
      {"0.40 over 0.20: the second stream", {{0, 0.20}, {1, 0.40}}, {0.20, 0.40}, 1},
      {"equal scores", {{0, 0.5}, {1, 0.5}}, {0.5, 0.5}, std::nullopt},
      {"a title's lead without a voice", {{0, 0.06}, {1, 0}}, {0.01, 0}, std::nullopt},
      {"leads 1.5 times but by less than 0.05", {{0, 0.06}, {1, 0.03}}, {0.06, 0.03}, std::nullopt},
      {"pairs only as many as voices", {{0, 0.9}, {1, 0.1}}, {0.9}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_voice_track(c.scores, c.voices), c.suggested) << c.name;
  }
}

TEST(VoiceTrack, SuggestionJson) {
  const VoiceSuggestion suggestion{1, {{0, 0.2}, {1, 0.4}}};
  // Comparing text rather than parsed values also fixes the order of the keys.
  EXPECT_EQ(to_json_text(suggestion.scores[1]), R"({"stream_index":1,"score":0.4})");
  EXPECT_EQ(
      to_json_text(suggestion),
      R"({"suggested":1,"scores":[{"stream_index":0,"score":0.2},{"stream_index":1,"score":0.4}]})");
}

TEST(SuggestVoiceTrack, Sources) {
  using testing::make_media;
  const testing::TempDir dir;
  // Words with half-second pauses between them, and a constant bed of noise.
  const testing::CommandOutput spoken =
      testing::run_command("espeak-ng -v en-us -s 150 -g 50 -w '" + (dir / "speech.wav").string() +
                           "' 'one two three four five six seven eight nine ten' 2>&1");
  // Stop here on failure, since the sources below read speech.wav; 2>&1 puts the command's own
  // error text into the message.
  ASSERT_EQ(spoken.status, 0) << spoken.out;
  const std::string noise = "-f lavfi -i anoisesrc=d=6:c=white:a=0.05:r=16000 ";
  const std::string speech = "-i '" + (dir / "speech.wav").string() + "' ";
  // The order of the inputs becomes the stream order, so noise + speech puts the voice in stream
  // 1.
  const auto source = [&](const char* name, const std::string& inputs, const std::string& extra) {
    return make_media(dir, name, inputs + "-map 0:a -map 1:a -c:a pcm_s16le " + extra);
  };
  struct Case {
    const char* name;
    std::filesystem::path path;
    VoiceSuggestion expected;  // a score of 1 stands for "at least 0.3"
  };
  const Case cases[] = {
      {"speech against a noise bed",
       source("voice_second.mkv", noise + speech, ""),
       {1, {{0, 0}, {1, 1}}}},
      {"a title's bonus alone suggests nothing",
       source("titled_noise.mkv", noise + noise, "-metadata:s:a:0 title='Microphone 2'"),
       {std::nullopt, {{0, 0.05}, {1, 0}}}},
      {"one stream: score 0, nothing decoded", dir / "speech.wav", {std::nullopt, {{0, 0}}}},
      {"no audio",
       make_media(dir, "video.mp4", testing::test_video_args("64x48", "25", 10)),
       {std::nullopt, {}}},
  };
  for (const Case& c : cases) {
    const auto suggestion = suggest_voice_track(c.path);
    ASSERT_TRUE(suggestion) << c.name << ": " << audio_range_error_text(suggestion.error());
    EXPECT_EQ(suggestion->suggested, c.expected.suggested) << c.name;
    ASSERT_EQ(suggestion->scores.size(), c.expected.scores.size()) << c.name;
    for (size_t i = 0; i < c.expected.scores.size(); ++i) {
      const StreamScore& got = suggestion->scores[i];
      EXPECT_EQ(got.stream_index, c.expected.scores[i].stream_index) << c.name;
      // Speech scores depend on the synthesiser's exact output, so they get a lower bound instead
      // of a value.
      if (c.expected.scores[i].score == 1) {
        EXPECT_GE(got.score, 0.3) << c.name << " stream " << i;
      } else {
        // The tolerance of 0.02 is below the 0.05 title bonus, so a missing bonus still fails.
        EXPECT_NEAR(got.score, c.expected.scores[i].score, 0.02) << c.name << " stream " << i;
      }
    }
  }
  // A file that cannot be opened is an error, whereas a source without audio succeeds with no
  // scores.
  EXPECT_FALSE(suggest_voice_track(dir / "missing.mkv"));
}

}  // namespace
}  // namespace vc
