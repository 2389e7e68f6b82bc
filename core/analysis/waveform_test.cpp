/*
 * Compares the waveform scans with an independent decode: FFmpeg writes a stream as raw mono
 * floats, downsample_peaks reduces them, and the scans must give exactly the same peaks, frames
 * and rate. That makes the in-memory rule the reference, so it is tested first against literal
 * values. The fixture's sources are made once and shared, while a recorder keeps each progress and
 * partial-peaks call so that the order and timing of the two passes can be checked as well as
 * their result.
 */
#include "core/analysis/waveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/media/media_testing.h"

namespace vc {
namespace {

using testing::make_media;
using testing::TempDir;

TEST(DownsamplePeaks, BucketRule) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    uint64_t buckets;
    std::vector<float> peaks;
  };
  // The rows cover the edges of the rule: no buckets, uneven slices, empty slices, no samples, a
  // magnitude above 1, and NaN. In the NaN row the first bucket still finds 0.25 beside the NaN,
  // while the second holds nothing else and stays 0.
  const Case cases[] = {
      {"no buckets", {0.5f, 0.25f}, 0, {}},
      {"slices of floor(k × T / N)",
       {0.1f, -0.5f, 0.2f, 0.3f, 0.9f, 0.2f, 0.0f},
       3,
       {0.5f, 0.3f, 0.9f}},
      {"fewer samples than buckets", {0.5f, 0.75f}, 4, {0.0f, 0.5f, 0.0f, 0.75f}},
      {"no samples", {}, 2, {0.0f, 0.0f}},
      {"1.0 and -1.5 give 1.0", {1.0f, 0.2f, -1.5f, 0.1f}, 2, {1.0f, 1.0f}},
      {"NaN ignored, NaN alone 0", {NAN, 0.25f, NAN, NAN}, 2, {0.25f, 0.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(downsample_peaks(c.samples, c.buckets), c.peaks) << c.name;
}

// Trailing newlines are stripped so that the result compares directly with a plain number.
std::string probe_rate(const std::filesystem::path& file, int stream) {
  testing::CommandOutput run =
      testing::run_command("ffprobe -v error -select_streams a:" + std::to_string(stream) +
                           " -show_entries stream=sample_rate -of csv=p=0 '" + file.string() + "'");
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run.out;
}

// Sources made once for the suite: 8 kHz, so that each sample is exactly
// 125 µs of progress.
class WaveformScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    // The amplitude steps up each second: 0.1, 0.2, ... 0.5.
    stepped_ = make_media(*dir_, "stepped.wav",
                          "-f lavfi -i \"aevalsrc=0.1*(1+floor(t))*sin(2*PI*440*t):s=8000:d=5\" "
                          "-c:a pcm_s16le");
    // AAC is lossy and works in blocks, so this source covers a compressed decode where the others
    // hold plain PCM.
    noise_ = make_media(*dir_, "noise.m4a",
                        "-f lavfi -i anoisesrc=d=3:c=pink:r=8000:a=0.4 -c:a aac -b:a 32k");
    silence_ = make_media(*dir_, "silence.wav", "-f lavfi -i anullsrc=r=8000:cl=mono -t 2");
    two_tracks_ = make_media(*dir_, "two.mkv",
                             "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=2 "
                             "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*500*t):s=8000:d=2\" "
                             "-map 0 -map 1 -c:a pcm_s16le");
    video_ = make_media(*dir_, "video.mp4", testing::test_video_args("64x48", "25", 10));
  }
  // The directory is held by a static member, so without this reset it would live until the
  // program exits.
  static void TearDownTestSuite() { dir_.reset(); }

  // The command's own mono decode of one audio stream, made once for the suite.
  static std::vector<float> command_samples(const std::filesystem::path& file, int stream = 0) {
    // The stream number is part of the name; without it the second track of two.mkv would be given
    // the samples stored for the first.
    const std::string name = file.filename().string() + std::to_string(stream) + ".f32";
    if (!std::filesystem::exists(*dir_ / name)) {
      make_media(
          *dir_, name,
          "-i '" + file.string() + "' -map 0:a:" + std::to_string(stream) + " -ac 1 -f f32le");
    }
    return testing::read_floats(*dir_ / name);
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::filesystem::path stepped_, noise_, silence_, two_tracks_, video_;
};

// One call of the partial callback. The values are copied because a span does not own what it
// points at.
struct PartialCall {
  size_t peaks;
  float fraction;
  std::vector<float> values;
};

// A sink as the operation builds it: two passes over the stored duration.
struct RecordingSink {
  ScanSink sink;
  std::vector<float> progress;
  std::vector<PartialCall> partials;

  // Two passes over the same audio make the total twice the duration, so pass 1 ends at fraction
  // 0.5 and pass 2 at 1. The callback captures this, so a recorder must not be copied or moved
  // once built.
  explicit RecordingSink(int64_t duration_micros, CancelFlag cancel = nullptr) {
    sink = new_scan_sink(2 * duration_micros, std::move(cancel),
                         [this](float fraction) { progress.push_back(fraction); });
  }
  // The returned callback also points back at this recorder and must not outlive it.
  PartialPeaksCallback partial() {
    return [this](std::span<const float> peaks, float fraction) {
      partials.push_back({peaks.size(), fraction, {peaks.begin(), peaks.end()}});
    };
  }
};

WaveformPeaks job_peaks(const std::filesystem::path& path, uint64_t buckets,
                        std::optional<int64_t> stream, int64_t hint, RecordingSink& recorder) {
  auto scanned = waveform_peaks_job(path, buckets, stream, hint, recorder.sink, recorder.partial());
  // The message after << is built only when the check fails, so error() is not read on a
  // successful result. A failure is recorded here and empty peaks are returned, so the caller's
  // comparison goes on without reading a missing value.
  EXPECT_TRUE(scanned) << audio_stream_error_text(scanned.error());
  if (!scanned) return {};
  EXPECT_TRUE(std::holds_alternative<WaveformPeaks>(*scanned));
  return std::holds_alternative<WaveformPeaks>(*scanned) ? std::get<WaveformPeaks>(*scanned)
                                                         : WaveformPeaks{};
}

TEST_F(WaveformScan, WholeStreamsAgreeWithTheCommandsDecode) {
  struct Case {
    std::filesystem::path path;
    std::optional<int64_t> stream_index;  // in the container
    int audio_stream;                     // among its audio streams
    int64_t duration_micros;
  };
  // stream_index counts streams in the container and audio_stream counts audio streams alone; they
  // agree for two.mkv because it holds nothing but audio. Without an index the default stream is
  // scanned.
  const Case cases[] = {
      {stepped_, std::nullopt, 0, 5'000'000}, {noise_, std::nullopt, 0, 3'000'000},
      {silence_, std::nullopt, 0, 2'000'000}, {two_tracks_, 0, 0, 2'000'000},
      {two_tracks_, 1, 1, 2'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " stream " + std::to_string(c.audio_stream));
    const std::vector<float> samples = command_samples(c.path, c.audio_stream);
    // Equality here is exact, floats included, so a bucket boundary off by one sample or a
    // slightly different mix would show.
    const WaveformPeaks expected{downsample_peaks(samples, 64), samples.size(), 8000};
    RecordingSink recorder(c.duration_micros);
    EXPECT_EQ(job_peaks(c.path, 64, c.stream_index, c.duration_micros, recorder), expected);
    const auto inert = scan_waveform_peaks(c.path, 64, c.stream_index);
    ASSERT_TRUE(inert) << audio_stream_error_text(inert.error());
    EXPECT_EQ(*inert, expected);
    // Confirms that the 8000 written into the expected value is the file's real rate.
    EXPECT_EQ(probe_rate(c.path, c.audio_stream), "8000");
  }
  // The two tracks are told apart: 1/8 and 0.6 at their loudest.
  EXPECT_NEAR(scan_waveform_peaks(two_tracks_, 4, 0)->peaks[0], 0.125f, 0.01f);
  EXPECT_NEAR(scan_waveform_peaks(two_tracks_, 4, 1)->peaks[0], 0.6f, 0.01f);
  // A WAV's frames are its length in samples as ffprobe gives it.
  const testing::CommandOutput length = testing::run_command(
      "ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 '" + stepped_.string() + "'");
  // ffprobe ends its output with a newline, so one is added to the number.
  EXPECT_EQ(std::to_string(scan_waveform_peaks(stepped_, 4, std::nullopt)->frames) + "\n",
            length.out);
}

TEST_F(WaveformScan, NoBucketsGiveNoPeaksInEveryVariant) {
  RecordingSink recorder(5'000'000);
  EXPECT_EQ(job_peaks(stepped_, 0, std::nullopt, 5'000'000, recorder).peaks, std::vector<float>{});
  // With a hint there is a preview even here, but it has no values, so it is not handed on.
  EXPECT_TRUE(recorder.partials.empty());
  EXPECT_EQ(scan_waveform_peaks(stepped_, 0, std::nullopt)->peaks, std::vector<float>{});
  EXPECT_EQ(scan_waveform_range(stepped_, 0, std::nullopt, {1, 1}, {2, 1})->peaks,
            std::vector<float>{});
  EXPECT_EQ(waveform_peaks_from_samples(stepped_, std::nullopt, 0, 1.0)->peaks,
            std::vector<float>{});
}

TEST_F(WaveformScan, PreviewOverTheDurationHint) {
  constexpr uint64_t kBuckets = 100;
  // The same step the job works out for 100 buckets: 5.
  constexpr uint64_t kStep = kBuckets / 20;
  // Made without a hint, this is the result each hint below must reproduce, however wrong its
  // estimate is.
  const WaveformPeaks exact = *scan_waveform_peaks(stepped_, kBuckets, std::nullopt);
  struct Case {
    const char* name;
    int64_t hint_micros;
  };
  const Case cases[] = {
      {"the stream's length", 5'000'000},
      {"twice the length", 10'000'000},
      {"half the length", 2'500'000},
      {"no stored duration", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink keeps the true 5 s whatever the hint says: the hint shapes the preview, not the
    // progress fractions.
    RecordingSink recorder(5'000'000);
    EXPECT_EQ(job_peaks(stepped_, kBuckets, std::nullopt, c.hint_micros, recorder), exact);
    EXPECT_EQ(recorder.progress.back(), 1.0f);
    EXPECT_EQ(recorder.sink.last_percent, 100);
    ASSERT_FALSE(recorder.partials.empty());

    // Provisional peaks come from one pass only: the first with a hint (whose
    // last call carries every preview value), else the second.
    const auto full = std::ranges::find(recorder.partials, kBuckets, &PartialCall::peaks);
    for (auto call = recorder.partials.begin(); call != recorder.partials.end(); ++call) {
      // Half of the total separates the passes, so the fraction shows which one made the call.
      // With a hint, no call may come after the full preview either.
      if (c.hint_micros == 0) {
        EXPECT_GE(call->fraction, 0.5f);
      } else {
        EXPECT_LE(call->fraction, 0.5f);
        EXPECT_LE(call - recorder.partials.begin(), full - recorder.partials.begin());
      }
      // The first call has no predecessor, and the full preview is handed over when pass 1 ends,
      // however few buckets closed since the last call.
      if (call != recorder.partials.begin() && call != full) {
        EXPECT_GE(call->peaks, std::prev(call)->peaks + kStep);
      }
    }
    // A call with all 100 values exists only when there was a preview, since samples alone do not
    // close the last bucket.
    EXPECT_EQ(full == recorder.partials.end(), c.hint_micros == 0);
    // 99 buckets can close during the pass, and one call per 5 of them makes 99 / 5 = 19.
    if (c.hint_micros == 0) {
      // About every N / 20 buckets: here a chunk closes fewer than a step.
      EXPECT_EQ(recorder.partials.size(), (kBuckets - 1) / kStep);
    }
    // A 10 s hint expects 80'000 samples, 800 per bucket, so the 40'000 real ones end at bucket
    // 50. Buckets 48 and 51 are checked to stay clear of that edge.
    if (c.hint_micros == 10'000'000) {
      // The stream filled only the first half of a preview laid over twice its length.
      EXPECT_GT(full->values[kBuckets / 2 - 2], 0.0f);
      EXPECT_EQ(full->values[kBuckets / 2 + 1], 0.0f);
    }
    // With the right length the preview is already the final answer.
    if (c.hint_micros == 5'000'000) {
      EXPECT_EQ(full->values, exact.peaks);
    }
  }
}

TEST_F(WaveformScan, CancelBetweenThePasses) {
  // The flag is shared between the test and the sink, so setting it from the callback is seen by
  // the scan.
  const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  RecordingSink recorder(5'000'000, cancel);
  // This replaces the recorder's own callback, so recorder.progress stays empty in this test.
  recorder.sink.progress = [&](float fraction) {
    if (fraction >= 0.5f) cancel->store(true);
  };
  // Pass 1 ends at half the total, 5 s in: pass 2 never reports a sample.
  ScanSink& sink = recorder.sink;
  auto scanned =
      waveform_peaks_job(stepped_, 100, std::nullopt, 5'000'000, sink, recorder.partial());
  // A cancelled scan is a value, not an error, so the result must hold one.
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(std::holds_alternative<WaveformScanCancelled>(*scanned));
  EXPECT_EQ(sink.processed_micros, 5'000'000);
  // The flag is read before the finished preview is handed on, so no call carries all 100 values.
  EXPECT_TRUE(std::ranges::none_of(recorder.partials,
                                   [](const PartialCall& call) { return call.peaks == 100; }));
}

TEST_F(WaveformScan, RangeIsThatSliceOfTheWholeDecode) {
  const std::vector<float> samples = command_samples(stepped_);
  struct Case {
    Rational start, end;
    size_t first, last;  // samples of the whole decode
  };
  // At 8000 Hz, 3/2 s and 7/2 s fall on samples 12'000 and 28'000; 1.2345 s and 3.2345 s fall on
  // 9876 and 25'876, which shows that a start at an uneven time is still cut to the sample.
  const Case cases[] = {
      {{3, 2}, {7, 2}, 12000, 28000},
      {{1'234'500, 1'000'000}, {3'234'500, 1'000'000}, 9876, 25876},
  };
  for (const Case& c : cases) {
    const auto range = scan_waveform_range(stepped_, 40, std::nullopt, c.start, c.end);
    ASSERT_TRUE(range) << audio_range_error_text(range.error());
    const std::span<const float> slice(samples.begin() + static_cast<std::ptrdiff_t>(c.first),
                                       c.last - c.first);
    EXPECT_EQ(*range, (WaveformPeaks{downsample_peaks(slice, 40), c.last - c.first, 8000}))
        << c.first;
  }
  // Microseconds near the top of 64 bits: start × rate needs 128 bits.
  const auto far =
      scan_waveform_range(stepped_, 4, std::nullopt, {9'000'000'000'000'000'000, 1'000'000},
                          {9'100'000'000'000'000'000, 1'000'000});
  // 9 × 10^18 µs times 8000 is 7.2 × 10^22, far beyond 64 bits. The range lasts 10^17 µs, or 10^11
  // s, which is 8 × 10^14 frames. It lies past the end of the stream, yet it succeeds with peaks
  // of 0.
  ASSERT_TRUE(far) << audio_range_error_text(far.error());
  EXPECT_EQ(*far, (WaveformPeaks{{0, 0, 0, 0}, 800'000'000'000'000, 8000}));

  // An empty range and a reversed one are both refused with the same text.
  for (const auto& [start, end] :
       {std::pair{Rational{2, 1}, Rational{2, 1}}, std::pair{Rational{3, 1}, Rational{2, 1}}}) {
    const auto refused = scan_waveform_range(stepped_, 4, std::nullopt, start, end);
    ASSERT_FALSE(refused);
    EXPECT_EQ(audio_range_error_text(refused.error()), "start must be strictly less than end");
  }
}

TEST_F(WaveformScan, StreamPrefix) {
  const std::vector<float> samples = command_samples(stepped_);
  const auto prefix = waveform_peaks_from_samples(stepped_, std::nullopt, 10, 1.0);
  ASSERT_TRUE(prefix) << audio_stream_error_text(prefix.error());
  EXPECT_EQ(*prefix,
            (WaveformPeaks{downsample_peaks(std::span(samples).first(8000), 10), 8000, 8000}));
  // Stream 1 lasts 2 s, so at 8000 Hz a 60 s prefix still yields 16'000 frames.
  const auto second = waveform_peaks_from_samples(two_tracks_, 1, 2, 60.0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->frames, 16000u);  // the whole stream when shorter than the prefix
}

TEST_F(WaveformScan, Errors) {
  struct Case {
    std::filesystem::path path;
    std::optional<int64_t> stream_index;
    std::string text;
  };
  const Case cases[] = {
      {video_, std::nullopt, "no audio stream in container"},
      {stepped_, 7, "audio stream 7 not found in container"},
  };
  // The four entry points must report the same text, although the range scan wraps the stream
  // error in its own error type.
  for (const Case& c : cases) {
    RecordingSink recorder(1'000'000);
    const auto job = waveform_peaks_job(c.path, 4, c.stream_index, 1'000'000, recorder.sink, {});
    const auto inert = scan_waveform_peaks(c.path, 4, c.stream_index);
    // The range itself is valid, so the error can only be about the stream.
    const auto range = scan_waveform_range(c.path, 4, c.stream_index, {0, 1}, {1, 1});
    const auto prefix = waveform_peaks_from_samples(c.path, c.stream_index, 4, 1.0);
    // Checked together first, because reading error() from a result that holds a value is
    // undefined.
    ASSERT_TRUE(!job && !inert && !range && !prefix) << c.text;
    EXPECT_EQ(audio_stream_error_text(job.error()), c.text);
    EXPECT_EQ(audio_stream_error_text(inert.error()), c.text);
    EXPECT_EQ(audio_range_error_text(range.error()), c.text);
    EXPECT_EQ(audio_stream_error_text(prefix.error()), c.text);
  }
}

}  // namespace
}  // namespace vc
