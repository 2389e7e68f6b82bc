/*
 * Tests the choice of excerpt windows as pure arithmetic, then reads real excerpts from files
 * whose sample values give their own position. The last test checks the error texts and that a
 * refused range leaves the snippet list empty.
 */
#include "core/media/audio_excerpt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

TEST(AudioExcerpt, Windows) {
  struct Case {
    int64_t duration_micros;
    std::vector<MicrosWindow> windows;
  };
  std::vector<MicrosWindow> minute;  // at 5 %, 15 %, ... 95 % of 60 s, the last ending at 60 s
  for (int64_t i = 0; i < 10; ++i)
    minute.push_back({3'000'000 + 6'000'000 * i, 6'000'000 * (i + 1)});
  const Case cases[] = {
      {0, {{0, 1}}},
      {1'500'000, {{0, 1'500'000}}},
      {33'000'000, {{0, 33'000'000}}},
      {60'000'000, minute},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio_excerpt_windows(c.duration_micros), c.windows) << c.duration_micros;
  }

  // One microsecond over the limit switches to ten windows. The first start is 33,000,001 × 45 /
  // 900 = 1,650,000 after dropping the fraction. The last would be 31,350,000, which leaves less
  // than 3 s, so it becomes 30,000,001.
  const std::vector<MicrosWindow> ten = audio_excerpt_windows(33'000'001);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front(), (MicrosWindow{1'650'000, 4'650'000}));
  EXPECT_EQ(ten.back(), (MicrosWindow{30'000'001, 33'000'001}));  // pulled back to end at D

  // From 60 s on, the last window starts at 95 % and ends before D.
  EXPECT_EQ(audio_excerpt_windows(100'000'000).back(), (MicrosWindow{95'000'000, 98'000'000}));
  // D × 855 needs 128 bits here.
  EXPECT_EQ(audio_excerpt_windows(std::numeric_limits<int64_t>::max()).back(),
            (MicrosWindow{8'762'203'435'012'037'016, 8'762'203'435'015'037'016}));
}

// Sample n of the file holds n / 2^20, so a sample tells where it came from.
std::filesystem::path numbered_wav(const TempDir& dir, const std::string& seconds) {
  // The length is part of the name, so the 40 s and 2 s files can share a directory.
  return make_media(dir, "numbers" + seconds + ".wav",
                    "-f lavfi -i \"aevalsrc=n/1048576:s=16000:d=" + seconds + "\" -c:a pcm_f32le");
}

using testing::index_of;
using testing::number_of;
TEST(AudioExcerpt, ReadsEachWindowExactly) {
  const TempDir dir;
  // The rate equals the file's own, so no resampling changes the numbers stored in the samples.
  const AudioDecodeSpec mono_16k{std::nullopt, 16000, 1};
  // 40 s lies above the one-window limit and gives ten windows; 2 s lies below it and gives a
  // single window over the whole file.
  for (const auto& [seconds, micros] :
       {std::pair{"40", int64_t{40'000'000}}, std::pair{"2", int64_t{2'000'000}}}) {
    const std::filesystem::path wav = numbered_wav(dir, seconds);
    const auto excerpt = read_audio_excerpt(wav, index_of(wav), micros, mono_16k);
    ASSERT_TRUE(excerpt) << audio_range_error_text(excerpt.error());
    const std::vector<MicrosWindow> windows = audio_excerpt_windows(micros);
    ASSERT_EQ(excerpt->size(), windows.size()) << seconds;
    for (size_t i = 0; i < windows.size(); ++i) {
      const AudioSnippet& snippet = (*excerpt)[i];
      // In the 40 s file the first window starts at 2 s, which is sample 32000, and holds 3 ×
      // 16000 = 48000 samples, so its last sample is number 79999.
      const int64_t first = windows[i].start_micros * 16000 / 1'000'000;
      const int64_t length = (windows[i].end_micros - windows[i].start_micros) * 16000 / 1'000'000;
      EXPECT_EQ(snippet.start_micros, windows[i].start_micros);
      ASSERT_EQ(snippet.samples.size(), static_cast<size_t>(length)) << seconds << " window " << i;
      EXPECT_EQ(number_of(snippet.samples.front()), first);
      EXPECT_EQ(number_of(snippet.samples.back()), first + length - 1);
    }
  }
}

TEST(AudioExcerpt, Failures) {
  const TempDir dir;
  const std::filesystem::path video =
      make_media(dir, "video.mp4", testing::test_video_args("64x48", "25", 10));
  const std::filesystem::path wav = numbered_wav(dir, "1");
  const MediaIndex index = index_of(wav);
  struct Case {
    std::filesystem::path path;
    AudioDecodeSpec spec;
    std::string text;
  };
  const Case cases[] = {
      {video, {}, "no audio stream in container"},
      {wav, {7, std::nullopt, 1}, "audio stream 7 not found in container"},
  };
  for (const Case& c : cases) {
    // One second gives a single window, so the error comes from the first decode. The index
    // belongs to the WAV file in both cases, as neither expected text depends on its entries.
    const auto excerpt = read_audio_excerpt(c.path, index, 1'000'000, c.spec);
    ASSERT_FALSE(excerpt) << c.text;
    EXPECT_EQ(audio_range_error_text(excerpt.error()), c.text);
  }

  std::vector<AudioSnippet> snippets;
  const AudioDecodeSpec spec;
  // The context holds references, so the spec and the snippet list are named variables that
  // outlive it.
  ExcerptContext excerpt{wav, index, spec, snippets};
  // -1 to 500,000 is in ascending order, so it is the negative bound alone that makes this an
  // empty range.
  const auto negative = decode_audio_range_per_channel(excerpt, -1, 500'000);
  ASSERT_FALSE(negative);
  EXPECT_EQ(audio_range_error_text(negative.error()), "start must be strictly less than end");
  EXPECT_TRUE(snippets.empty());
}

}  // namespace
}  // namespace vc
