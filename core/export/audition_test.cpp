#include "core/export/audition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::run_command;
using testing::TempDir;

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b) value |= uint32_t{bytes.at(offset + b)} << (8 * b);
  return value;
}

uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::vector<int16_t> pcm16_of(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> samples((wav.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(u16_at(wav, 44 + 2 * i));
  }
  return samples;
}

TEST(EncodeWavPcm16, HeaderOfNoSamples) {
  const std::vector<uint8_t> wav = encode_wav_pcm16(48000, 2, {});
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 36u);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(u16_at(wav, 20), 1u);
  EXPECT_EQ(u16_at(wav, 22), 2u);
  EXPECT_EQ(u32_at(wav, 24), 48000u);
  EXPECT_EQ(u32_at(wav, 28), 192000u);
  EXPECT_EQ(u16_at(wav, 32), 4u);
  EXPECT_EQ(u16_at(wav, 34), 16u);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32_at(wav, 40), 0u);
}

TEST(EncodeWavPcm16, SamplesAreClampedAndRounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples{0.0f, 1.5f, -1.5f, nan, 0.5f, -0.5f, inf, -inf, 1e-5f};
  const std::vector<uint8_t> wav = encode_wav_pcm16(16000, 1, samples);
  EXPECT_EQ(u32_at(wav, 40), samples.size() * 2);
  EXPECT_EQ(u32_at(wav, 4), samples.size() * 2 + 36);
  // 0.5 × 32767 = 16383.5 rounds away from zero.
  EXPECT_EQ(pcm16_of(wav),
            (std::vector<int16_t>{0, 32767, -32767, 0, 16384, -16384, 32767, -32767, 0}));
}

TEST(EncodeWavPcm16, FewerThanTwoChannelsIsMono) {
  for (const uint16_t channels : {uint16_t{0}, uint16_t{1}}) {
    const std::vector<uint8_t> wav = encode_wav_pcm16(8000, channels, std::vector<float>(3, 0.25f));
    EXPECT_EQ(u16_at(wav, 22), 1u) << channels;
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u32_at(wav, 28), 16000u);
  }
}

TEST(EncodeWavPcm16, FfmpegReadsTheSamplesBack) {
  const TempDir dir;
  std::vector<float> samples;
  for (int i = 0; i < 600; ++i) samples.push_back(std::sin(static_cast<float>(i) * 0.05f) * 0.9f);
  const std::vector<uint8_t> wav = encode_wav_pcm16(44100, 2, samples);
  dir.write("ours.wav", std::string(wav.begin(), wav.end()));
  const testing::CommandOutput read =
      run_command("ffmpeg -hide_banner -loglevel error -nostdin -i '" +
                  (dir / "ours.wav").string() + "' -f s16le -ac 2 -ar 44100 -");
  ASSERT_EQ(read.status, 0);
  std::vector<int16_t> back(read.out.size() / 2);
  std::memcpy(back.data(), read.out.data(), back.size() * 2);
  EXPECT_EQ(back, pcm16_of(wav));
  EXPECT_EQ(run_command("ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 '" +
                        (dir / "ours.wav").string() + "'")
                .out,
            "44100,2\n");
}

TEST(ChooseAuditionWindow, Table) {
  struct Case {
    const char* what;
    std::vector<MillisSpan> spans;
    int64_t duration_ms;
    MillisSpan window;
  };
  const Case cases[] = {
      {"exactly 16 s", {}, 16000, {0, 16000}},
      {"one ms longer: slack 1, centre 0", {}, 16001, {0, 16000}},
      {"shorter: the whole programme", {{100, 200}}, 9000, {0, 9000}},
      {"empty", {}, 0, {0, 0}},
      {"negative", {}, -5, {0, 0}},
      {"no spans: centred", {}, 60000, {22000, 38000}},
      {"one span outside the centre", {{20000, 21000}}, 60000, {20000, 36000}},
      {"a span under the centre keeps it", {{25000, 26000}}, 60000, {22000, 38000}},
      // Starts 10000 and 34000 (from the second span's end) cover 1000 ms each,
      // 12000 from the centre each: the earlier wins.
      {"equally near: the earlier", {{10000, 11000}, {49000, 50000}}, 60000, {10000, 26000}},
      // Starts 5000 (the first span's start) and 25000 (ending at the second
      // span's end) cover 1000 ms each; 25000 is nearer the centre.
      {"equal coverage: the nearer", {{5000, 6000}, {40000, 41000}}, 60000, {25000, 41000}},
      {"the most coverage wins over nearness",
       {{1000, 2000}, {3000, 9000}, {50000, 52000}},
       60000,
       {1000, 17000}},
      {"a span end past the programme clamps to the slack",
       {{59000, 70000}},
       60000,
       {44000, 60000}},
      {"extreme span bounds",
       {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1}},
       60000,
       {22000, 38000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_audition_window(c.spans, c.duration_ms), c.window) << c.what;
  }
}

int64_t summed_micros(const AuditionClip& clip) {
  return std::accumulate(
      clip.windows.begin(), clip.windows.end(), int64_t{0},
      [](int64_t sum, const AuditionWindow& w) { return sum + w.duration_micros; });
}

// The decoded samples the clip holds, from its header's data size.
int64_t clip_samples(const AuditionClip& clip) {
  return u32_at(clip.wav, 40) / 2;
}

TEST(BuildAuditionWav, ShortSourceIsOneWindow) {
  const TempDir dir;
  const auto wav = make_media(dir, "33s.wav", "-f lavfi -i sine=sample_rate=16000:duration=33");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  EXPECT_EQ(clip->sample_rate, 16000u);
  EXPECT_EQ(clip->windows, (std::vector<AuditionWindow>{{0, 33'000'000}}));
  EXPECT_EQ(clip_samples(*clip), 33 * 16000);
}

TEST(BuildAuditionWav, LongSourceIsTenWindows) {
  const TempDir dir;
  const auto wav = make_media(dir, "40s.wav", "-f lavfi -i sine=sample_rate=22050:duration=40");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  ASSERT_EQ(clip->windows.size(), 10u);
  EXPECT_EQ(clip->windows.front(), (AuditionWindow{2'000'000, 3'000'000}));
  EXPECT_EQ(clip->windows.back(), (AuditionWindow{37'000'000, 3'000'000}));
  EXPECT_EQ(summed_micros(*clip), clip_samples(*clip) * 1'000'000 / 16000);
  EXPECT_EQ(clip_samples(*clip), 10 * 3 * 16000);
}

TEST(BuildAuditionWav, StereoAt48kIsMonoAt16k) {
  const TempDir dir;
  const auto wav = make_media(dir, "stereo.wav",
                              "-f lavfi -i sine=sample_rate=48000:duration=2 -ac 2 -c:a pcm_s16le");
  const auto clip = build_audition_wav(wav, 0);
  ASSERT_TRUE(clip) << audio_range_error_text(clip.error());
  EXPECT_EQ(u16_at(clip->wav, 22), 1u);
  EXPECT_EQ(u32_at(clip->wav, 24), 16000u);
  EXPECT_EQ(clip->windows, (std::vector<AuditionWindow>{{0, 2'000'000}}));
  EXPECT_EQ(clip_samples(*clip), 32000);
}

TEST(BuildAuditionWav, Failures) {
  const TempDir dir;
  const auto wav = make_media(dir, "tone.wav", "-f lavfi -i sine=duration=1");
  const auto video = make_media(dir, "silent.mp4", testing::test_video_args("64x48", "25"));
  struct Case {
    std::filesystem::path path;
    uint32_t stream_index;
    std::string text;
  };
  const Case cases[] = {
      {wav, 3, "audio stream 3 not found in container"},
      {video, 0, "audio stream 0 not found in container"},
      {dir / "gone.wav", 0, "keyframe index error: ffmpeg demux error: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto clip = build_audition_wav(c.path, c.stream_index);
    ASSERT_FALSE(clip) << c.path;
    EXPECT_EQ(audio_range_error_text(clip.error()), c.text);
  }
}

}  // namespace
}  // namespace vc
